// The script functions of the social-login object ("Facebook*").
#pragma once

namespace LuaFacebook {

// Binds the five functions (the online area's installation).
void BindScriptFunctions();

}  // namespace LuaFacebook
