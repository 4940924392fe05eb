// The symbol, checksum, colour and random-number script functions (Symbols
// from and to names, decimal and Base64 text, the CRC-32 of four texts, a
// colour table, and draws from the script random generator).
#pragma once

namespace LuaSymbol {

// Gives the published names of the family their functions; the state set-up
// calls it before it registers the lists; binding again changes nothing.
void BindScriptFunctions();

}  // namespace LuaSymbol
