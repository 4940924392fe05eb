// metagen: reads the layout tables of one engine area and writes, into the
// build tree, each described type's RegisterMetaClass body, the template
// instances the tables name, the area's type catalogue and (for the meta
// area) the start-up registration lists. The build runs it; a malformed row
// stops the build with the file, line and row named.
//
// usage: metagen --area NAME --out FOLDER [--root SOURCE_TREE] [--list REGISTRATION_LIST] TABLE...
//
// Table rows (fields split on '|', blanks around them dropped; '#' starts a
// comment line):
//   include <header>                          what the generated file includes
//   type <C++ type> | <class flags> | <extension or -> | <type functions> [| <routine>]
//        type functions: plain, cast <Interface>, abstract, abstract <table expression> (never
//        made, its own table), own <table expression>
//   member <stored name> | <C++ field or -> | <C++ member type> | <member flags> [| <values>]
//        a member flagged 0x10 is the base class named by its member type (field -);
//        values ("name" = number, ...) need member flag 0x40 or 0x40000; a stored
//        name repeats only as the same field and type (a layout listing it twice)
//   op <MetaOperation_Name or id> | <function or succeed>      in install order
//   memberconvert <function>                  the conversion of the member row just above
//                                             (run in place of its type's for a stored
//                                             value of another type)
//   enum <C++ wrapper type> | <values>        an enumeration wrapper
//   instance <plain|container|handles> | <C++ type>
//   getter <C++ type>                         a hand-written description the catalogue lists
//   resource <C++ type>                       a resource class: its description, its handle's
//                                             and the handle's mixer
//   keys <owner C++ class> | <key table class> [| delegates]  starts a property-key table: the
//                                             module files and per-key callbacks of one agent
//                                             module; with "delegates" every key's callback is a
//                                             member-function delegate to the owner's
//                                             OnKeyRow<i> (<key table class>Arg<i>::Type is its
//                                             argument, a ParticleLODKey by value, any other
//                                             type by const reference) made by the row's
//                                             mpMakeCallback
//   keyfile <id> | "<file name>" | <parent id or ->   a module property file of the key table
//   key <64-bit hex key> | <C++ value type> | <default expression> | <file id> | <target> |
//       <clamp> | <on change>
//        target: a member path of the owner (o.<path> is assigned) or "call <Function>" (the
//        owner's function takes the value) or "override <Kind> <member path>" (the owner's
//        Override<Kind> takes the member, the value as stored, the default, the row's key and
//        the key named in the on-change column, or 0 for -); clamp: -, min A, max A or
//        range A B; on change: - or a word W (the table class's kChange_W goes to the owner's
//        StoreKey) or "flag <member>" (the owner's bool member is raised when the value changed)
// Flags are hexadecimal (0x...), decimal or "none".
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/toolusage.h"

namespace {

// The source tree, stripped from the paths the output and messages show.
std::string gRoot;

// Works on the plain text of the path: with the root "/src/" the path "/src/tools/a.txt" shows as
// "tools/a.txt". A path that does not start with the root, or an empty root, is shown unchanged.
// This keeps the generated text the same wherever the source tree lies.
std::string Shown(const std::string& path) {
    return !gRoot.empty() && path.rfind(gRoot, 0) == 0 ? path.substr(gRoot.size()) : path;
}

// The place of a row, copied into each parsed record, so that checks made after reading and the
// comments in the generated code can still name the file and line.
struct Where {
    std::string file;
    int line = 0;
    std::string text;
};

// Ends the program at once, so callers need no error path and may treat every check they passed as
// settled. No output is written until all tables are read, so leaving here cannot leave half of
// the outputs new.
[[noreturn]] void Fail(const Where& at, const std::string& message) {
    std::fprintf(stderr, "%s:%d: error: %s\n    %s\n", Shown(at.file).c_str(), at.line, message.c_str(),
                 at.text.c_str());
    std::exit(1);
}

constexpr char kUsage[] =
    "usage: metagen --area NAME --out FOLDER [--root TREE] [--list FILE] TABLE...\n"
    "       metagen --help\n";

[[noreturn]] void Usage(const std::string& message) {
    std::exit(toolusage::Wrong("metagen", kUsage, "%s", message.c_str()));
}

// The cast to unsigned char matters: std::isspace is undefined for negative values, which a plain
// char holding a non-ASCII byte can have. A string of blanks only gives "", since the second loop
// stops at b.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Splits on '|' outside double quotes.
std::vector<std::string> SplitFields(const std::string& s) {
    // Starting with one element means that even an empty string gives one (empty) field, which the
    // caller's check then refuses. The quotes stay in the text: a | "x|y" gives the two fields a
    // and "x|y", the second still quoted for ParseValues or the file name check.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (c == '|' && !quoted) {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    for (std::string& f : out)
        f = Trim(f);
    return out;
}

// Accepts decimal or 0x hexadecimal with an optional minus, and nothing around it; *out is written
// only on success. "0x1F" goes 1, then 1 * 16 + 15 = 31, while "", "-", "0x" and "12a" are
// refused.
bool ParseNumber(const std::string& text, long long* out) {
    if (text.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
    }
    int base = 10;
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return false;
    unsigned long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else
            return false;
        value = value * base + digit;
        // The limit is tested after each digit, so the value before the next step is at most 32
        // bits wide and the multiplication by 16 cannot overflow 64 bits. The magnitude may reach
        // 0xFFFFFFFF, also behind a minus sign.
        if (value > 0xFFFFFFFFull) return false;
    }
    *out = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
    return true;
}

// Flags are unsigned 32-bit words, so a negative number is refused here although ParseNumber
// allows it. The text what names the column in the message.
uint32_t ParseFlags(const Where& at, const std::string& text, const char* what) {
    if (text == "none" || text == "0") return 0;
    long long value = 0;
    if (!ParseNumber(text, &value) || value < 0) Fail(at, std::string("bad ") + what + " \"" + text + "\"");
    return static_cast<uint32_t>(value);
}

// A C++ type or expression as the tables name them: identifiers, scopes,
// template brackets (balanced), commas, blanks, pointers and digits.
void CheckCppName(const Where& at, const std::string& text, const char* what) {
    if (text.empty()) Fail(at, std::string("empty ") + what);
    // Counts the open template brackets: in "Map<int, Set<int>>" the depth goes 1, 2, 1, 0.
    // Falling below zero fails at once, which catches "a>b<" although its totals match. This is a
    // check of characters and brackets only; whether the name exists is left to the C++ compiler.
    int depth = 0;
    for (char c : text) {
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == ',' ||
                        c == ' ' || c == '*' || c == '&' || c == '<' || c == '>' || c == '[' || c == ']' ||
                        c == '.';
        if (!ok) Fail(at, std::string("unexpected '") + c + "' in " + what + " \"" + text + "\"");
        if (c == '<') ++depth;
        if (c == '>' && --depth < 0) Fail(at, std::string("unbalanced '>' in ") + what);
    }
    if (depth != 0) Fail(at, std::string("unbalanced '<' in ") + what);
}

struct Value {
    std::string name;
    long long number = 0;
};

// "name" = number, "name" = number, ...
std::vector<Value> ParseValues(const Where& at, const std::string& text) {
    // Walks the text with one index i, each step leaving it just past what it read. For "A" = 1,
    // "B" = 0x10 the result is A with 1 and B with 16. The order of the row is kept, and the
    // generated code adds the values in that order.
    std::vector<Value> values;
    size_t i = 0;
    const auto skip = [&] {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
    };
    skip();
    while (i < text.size()) {
        if (text[i] != '"') Fail(at, "a value name must be quoted");
        const size_t close = text.find('"', i + 1);
        if (close == std::string::npos) Fail(at, "unclosed value name");
        Value v;
        v.name = text.substr(i + 1, close - i - 1);
        if (v.name.empty()) Fail(at, "empty value name");
        i = close + 1;
        skip();
        if (i >= text.size() || text[i] != '=') Fail(at, "value \"" + v.name + "\" has no '= number'");
        ++i;
        skip();
        const size_t start = i;
        while (i < text.size() && text[i] != ',' && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (!ParseNumber(text.substr(start, i - start), &v.number))
            Fail(at, "value \"" + v.name + "\" has no number");
        values.push_back(v);
        skip();
        // After a number there is either the end or a comma with another value behind it. The test
        // for the end after the comma is needed because the while loop would otherwise accept a
        // trailing comma silently.
        if (i < text.size()) {
            if (text[i] != ',') Fail(at, "values are separated by commas");
            ++i;
            skip();
            if (i >= text.size()) Fail(at, "a comma ends the value list");
        }
    }
    if (values.empty()) Fail(at, "empty value list");
    return values;
}

// Makes a C++ string literal by putting a backslash before quotes and backslashes, so a"b becomes
// "a\"b". Other characters pass through unchanged, control characters included.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Hex(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", v);
    return buffer;
}

// The three member flag bits that change how a row is parsed and what is generated for it. Other
// bits are passed on to the generated code without being looked at.
constexpr uint32_t kBaseClassFlag = 0x10;
constexpr uint32_t kEnumIntFlag = 0x40;
constexpr uint32_t kFlagBitsFlag = 0x40000;

struct Member {
    Where at;
    std::string stored;
    std::string field;
    std::string type;
    uint32_t flags = 0;
    std::vector<Value> values;
    // The function of a memberconvert row, or empty when the member has none.
    std::string convertFrom;
};

struct Operation {
    Where at;
    std::string id;
    std::string function;
};

// One type row with the rows that belong to it. Members and operations keep the order of the
// table, because that is the order in which the generated code adds and installs them.
struct Type {
    Where at;
    std::string cpp;
    uint32_t flags = 0;
    std::string extension;
    std::string functions;  // the type-function table expression
    bool abstract = false;
    std::string routine;
    std::vector<Member> members;
    std::vector<Operation> operations;
};

struct Enum {
    Where at;
    std::string cpp;
    std::vector<Value> values;
};

struct Instance {
    Where at;
    std::string kind;
    std::string cpp;
};

// One catalogue entry: described by the tables (emitted) or by hand.
struct Entry {
    // The C++ name is also the key by which main merges entries. emitted tells that the tables
    // describe the type, resource that the catalogue must also list its handle's description and
    // mixer.
    std::string cpp;
    bool emitted = false;
    bool resource = false;
};

struct KeyFile {
    Where at;
    std::string id;
    std::string name;  // quoted
    std::string parent;
};

struct Key {
    Where at;
    std::string key;
    std::string type;
    std::string value;
    // The index of the file within the key table's files, not the id from the row; ReadTable
    // resolves it, and the generated row stores the index.
    int file = 0;
    std::string target;
    std::string clamp;
    std::string change;
};

struct KeyTable {
    Where at;
    std::string owner;
    std::string cls;
    std::vector<KeyFile> files;
    std::vector<Key> keys;
    bool delegates = false;
};

struct Table {
    std::string path;
    std::string stem;
    std::vector<std::string> includes;
    std::vector<Type> types;
    std::vector<Enum> enums;
    std::vector<Instance> instances;
    std::vector<KeyTable> keyTables;
};

// Turns the type functions column into the C++ expression assigned to mTypeFunctions. For the type
// Foo, "cast Bar" gives "&MetaCastingTypeFunctions<Foo, Bar>::kTable", while "own" and "abstract
// <table>" pass the given expression on as it stands, so it must itself be usable as a pointer to
// the table.
std::string TypeFunctions(const Where& at, const std::string& cpp, const std::string& text, bool* abstract) {
    *abstract = false;
    if (text == "plain") return "&MetaTypeFunctionsOf<" + cpp + ">::kTable";
    if (text == "abstract") {
        *abstract = true;
        return "&MetaAbstractTypeFunctions<" + cpp + ">::kTable";
    }
    // The prefix is tested with its blank, so that bare "abstract" above and a word that merely
    // starts that way do not land here; substr(9) skips "abstract" and the blank.
    if (text.rfind("abstract ", 0) == 0) {  // never made, with a table of its own
        const std::string table = Trim(text.substr(9));
        CheckCppName(at, table, "type-function table");
        *abstract = true;
        return table;
    }
    if (text.rfind("cast ", 0) == 0) {
        const std::string interface = Trim(text.substr(5));
        CheckCppName(at, interface, "interface");
        return "&MetaCastingTypeFunctions<" + cpp + ", " + interface + ">::kTable";
    }
    if (text.rfind("own ", 0) == 0) {
        const std::string table = Trim(text.substr(4));
        CheckCppName(at, table, "type-function table");
        return table;
    }
    Fail(at, "type functions are plain, cast <Interface>, abstract [<table>] or own <table>, not \"" + text + "\"");
}

void CheckOperationId(const Where& at, const std::string& id) {
    long long number = 0;
    if (ParseNumber(id, &number)) {
        if (number < 0 || number > 95) Fail(at, "operation id " + id + " outside 0 to 95");
        return;
    }
    // "MetaOperation_" is 14 characters long, so a size of exactly 14 means that no name follows
    // the prefix.
    if (id.rfind("MetaOperation_", 0) != 0 || id.size() == 14)
        Fail(at, "operation \"" + id + "\" is neither MetaOperation_<Name> nor a number");
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') Fail(at, "bad operation name " + id);
}

// Reads one table row by row, checking each row fully before it is stored, so the Emit functions
// can rely on what they get. seenTypes and catalogue are shared by all tables of the run: a type
// described in two tables is caught, and the catalogue keeps the order of reading.
Table ReadTable(const std::string& path, std::set<std::string>& seenTypes, std::vector<Entry>& catalogue) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "metagen: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    Table table;
    table.path = path;
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    table.stem = dot == std::string::npos ? name : name.substr(0, dot);

    // The type that member, memberconvert and op rows attach to. It points into table.types, whose
    // growth may move the elements, so it is set anew after each push. Rows that begin something
    // else reset it to null, so a stray member row fails instead of joining an earlier type.
    Type* current = nullptr;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#') continue;
        const Where at{path, number, text};
        size_t space = 0;
        while (space < text.size() && !std::isspace(static_cast<unsigned char>(text[space])))
            ++space;
        const std::string keyword = text.substr(0, space);
        const std::vector<std::string> f = SplitFields(text.substr(space));
        // Checks the number of fields and that none is empty. A keyword with nothing behind it
        // still has one empty field, so the count alone would let a bare "include" through. A
        // column without a value is therefore written as "-" and not left blank.
        const auto want = [&](size_t low, size_t high) {
            if (f.size() < low || f.size() > high)
                Fail(at, keyword + " rows have " + std::to_string(low) +
                             (low == high ? "" : " to " + std::to_string(high)) + " fields, this one " +
                             std::to_string(f.size()));
            for (const std::string& field : f)
                if (field.empty()) Fail(at, "empty field in a " + keyword + " row");
        };
        // insert() reports whether the name was new. Names are compared as text, so the same type
        // spelled in two ways counts as two types.
        const auto claim = [&](const std::string& cpp) {
            if (!seenTypes.insert(cpp).second) Fail(at, cpp + " is described twice");
        };

        if (keyword == "include") {
            want(1, 1);
            // The header is put between quotes in an #include line, so the characters are limited
            // to those that cannot end the quotes or the line.
            for (char c : f[0])
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '/' && c != '.' &&
                    c != '-')
                    Fail(at, "a header is a path of letters, digits, '_', '-', '.' and '/', not \"" + f[0] +
                                 "\"");
            table.includes.push_back(f[0]);
            current = nullptr;
        } else if (keyword == "type") {
            want(4, 5);
            Type t;
            t.at = at;
            t.cpp = f[0];
            CheckCppName(at, t.cpp, "type");
            claim(t.cpp);
            t.flags = ParseFlags(at, f[1], "class flags");
            if (f[2] != "-") {
                for (char c : f[2])
                    if (!std::islower(static_cast<unsigned char>(c)) &&
                        !std::isdigit(static_cast<unsigned char>(c)))
                        Fail(at, "an extension is lower-case letters and digits, not \"" + f[2] + "\"");
                t.extension = f[2];
            }
            t.functions = TypeFunctions(at, t.cpp, f[3], &t.abstract);
            if (f.size() == 5) {
                CheckCppName(at, f[4], "routine");
                t.routine = f[4];
            }
            table.types.push_back(t);
            current = &table.types.back();
            catalogue.push_back({t.cpp, true, false});
        } else if (keyword == "member") {
            if (!current) Fail(at, "a member row outside a type");
            want(4, 5);
            Member m;
            m.at = at;
            m.stored = f[0];
            for (char c : m.stored)
                if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\\')
                    Fail(at, "a stored member name holds no blank, quote or backslash");
            m.field = f[1];
            m.type = f[2];
            CheckCppName(at, m.type, "member type");
            m.flags = ParseFlags(at, f[3], "member flags");
            // A base class has no field to take an address of; its offset comes from a cast to the
            // base. Hence the field must be "-" and the type column names the base. The Baseclass_
            // prefix is required of the stored name, but a member without the flag is not stopped
            // from using it.
            if (m.flags & kBaseClassFlag) {
                if (m.field != "-")
                    Fail(at, "a base-class member (0x10) names its base as the member type, field -");
                if (m.stored.rfind("Baseclass_", 0) != 0)
                    Fail(at, "a base-class member is named Baseclass_...");
            } else {
                CheckCppName(at, m.field, "field");
            }
            if (f.size() == 5) {
                // One of the two bits is enough. The reverse is not checked: a member may carry
                // either flag and list no values.
                if (!(m.flags & (kEnumIntFlag | kFlagBitsFlag)))
                    Fail(at, "values need member flag 0x40 (enumerated) or 0x40000 (flag bits)");
                m.values = ParseValues(at, f[4]);
            }
            // A stored layout may list one member twice: the same field and type again.
            for (const Member& other : current->members)
                if (other.stored == m.stored && (other.field != m.field || other.type != m.type || m.field == "-"))
                    Fail(at, "member " + m.stored + " appears twice in " + current->cpp);
            current->members.push_back(m);
        } else if (keyword == "memberconvert") {
            if (!current || current->members.empty()) Fail(at, "a memberconvert row names no member above it");
            want(1, 1);
            CheckCppName(at, f[0], "function");
            Member& m = current->members.back();
            // The conversion is generated for ordinary members, while the base-class branch of
            // EmitType leaves its loop pass early. Refusing the row here keeps it from being
            // dropped without a word.
            if (m.flags & kBaseClassFlag) Fail(at, "a base-class member takes no conversion of its own");
            if (!m.convertFrom.empty()) Fail(at, "member " + m.stored + " has its conversion twice");
            m.convertFrom = f[0];
        } else if (keyword == "op") {
            if (!current) Fail(at, "an op row outside a type");
            want(2, 2);
            Operation o{at, f[0], f[1]};
            // The id is kept as written, name or number. The duplicate check below compares that
            // text, so it finds the same spelling twice, not a name and a number that mean the
            // same operation.
            CheckOperationId(at, o.id);
            if (o.function != "succeed") CheckCppName(at, o.function, "function");
            for (const Operation& other : current->operations)
                if (other.id == o.id)
                    Fail(at, "operation " + o.id + " is installed twice in " + current->cpp);
            current->operations.push_back(o);
        } else if (keyword == "enum") {
            want(2, 2);
            CheckCppName(at, f[0], "enumeration wrapper");
            claim(f[0]);
            table.enums.push_back({at, f[0], ParseValues(at, f[1])});
            catalogue.push_back({f[0], true, false});
            current = nullptr;
        } else if (keyword == "instance") {
            want(2, 2);
            if (f[0] != "plain" && f[0] != "container" && f[0] != "handles")
                Fail(at, "an instance is plain, container or handles, not \"" + f[0] + "\"");
            CheckCppName(at, f[1], "instance");
            // One handles row stands for two descriptions, Handle<T> and HandleLock<T>, and both
            // enter the catalogue. Only the Handle<T> name is claimed, which is enough to catch
            // the same row given twice.
            if (f[0] == "handles") {
                claim("Handle<" + f[1] + ">");
                catalogue.push_back({"Handle<" + f[1] + ">", true, false});
                catalogue.push_back({"HandleLock<" + f[1] + ">", true, false});
            } else {
                claim(f[1]);
                catalogue.push_back({f[1], true, false});
            }
            table.instances.push_back({at, f[0], f[1]});
            current = nullptr;
        } else if (keyword == "keys") {
            want(2, 3);
            CheckCppName(at, f[0], "owner");
            CheckCppName(at, f[1], "key table");
            if (f.size() == 3 && f[2] != "delegates") Fail(at, "the third field of a keys row is \"delegates\"");
            // The keyfile and key rows that follow belong to the newest key table, which they find
            // through back(). Unlike members they do not go through current, so current is cleared
            // here.
            table.keyTables.push_back({at, f[0], f[1], {}, {}, f.size() == 3});
            current = nullptr;
        } else if (keyword == "keyfile") {
            want(3, 3);
            if (table.keyTables.empty()) Fail(at, "a keyfile row before its keys row");
            KeyTable& k = table.keyTables.back();
            CheckCppName(at, f[0], "file id");
            if (f[1].size() < 3 || f[1].front() != '"' || f[1].back() != '"') Fail(at, "a file name is quoted");
            // A parent must be "-" or a file already listed above it. This rules out cycles and
            // self-references, and it means that the parent's index in kFiles is always smaller
            // than the child's.
            bool parentFound = f[2] == "-";
            for (const KeyFile& file : k.files) {
                if (file.id == f[0]) Fail(at, "file " + f[0] + " is named twice");
                parentFound = parentFound || file.id == f[2];
            }
            if (!parentFound) Fail(at, "parent " + f[2] + " is not an earlier file");
            k.files.push_back({at, f[0], f[1], f[2]});
        } else if (keyword == "key") {
            want(7, 7);
            if (table.keyTables.empty()) Fail(at, "a key row before its keys row");
            KeyTable& k = table.keyTables.back();
            // The file index starts at -1 as "not found" and is filled in from the fourth field
            // below. The keyfile rows must therefore come before the keys that use them.
            Key key{at, f[0], f[1], f[2], -1, f[4], f[5], f[6]};
            // The length is fixed at 18, two for "0x" and sixteen digits, so leading zeros have to
            // be written out. The duplicate test compares text, and the same key with other letter
            // case passes as a different one.
            if (key.key.size() != 18 || key.key.rfind("0x", 0) != 0)
                Fail(at, "a key is 0x and sixteen hexadecimal digits");
            for (size_t i = 2; i < key.key.size(); ++i)
                if (!std::isxdigit(static_cast<unsigned char>(key.key[i]))) Fail(at, "bad key " + key.key);
            for (const Key& other : k.keys)
                if (other.key == key.key) Fail(at, "key " + key.key + " is listed twice");
            for (size_t i = 0; i < k.files.size(); ++i)
                if (k.files[i].id == f[3]) key.file = int(i);
            if (key.file < 0) Fail(at, "file " + f[3] + " has no keyfile row");
            const bool override = key.target.rfind("override ", 0) == 0;
            if (key.target.rfind("call ", 0) == 0) {
                CheckCppName(at, Trim(key.target.substr(5)), "function");
                // The owner's function gets the value and nothing else, so there would be no place
                // to pass a change word or a flag to; the column has to be "-".
                if (key.change != "-") Fail(at, "a call target does its own change handling");
            }
            if (override) {
                // Splits the text after "override " on blanks: "Float mData.mSize" gives the kind
                // Float and the member mData.mSize. A third word ends up in extra and is refused.
                std::istringstream in(key.target.substr(9));
                std::string kind, member, extra;
                in >> kind >> member >> extra;
                if (member.empty() || !extra.empty()) Fail(at, "an override target is a kind and a member");
                CheckCppName(at, kind, "override kind");
                if (key.clamp != "-") Fail(at, "an override does its own checks, without a clamp");
                // For an override the last column holds another key instead of a change word, in
                // the same form of 0x and sixteen digits. That is why the name check further down
                // leaves overrides out.
                if (key.change != "-" && (key.change.size() != 18 || key.change.rfind("0x", 0) != 0))
                    Fail(at, "an override names the key it drives (0x and sixteen digits) or -");
            }
            // Runs for all three kinds of target, so the blank has to be allowed for the "call"
            // and "override" prefixes. Brackets and parentheses allow elements and accessor calls
            // inside a member path.
            for (char c : key.target)
                if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_.[]() ", c)))
                    Fail(at, "a target is a member path, not \"" + key.target + "\"");
            const std::vector<std::string> clamp = [&] {
                std::vector<std::string> words;
                std::istringstream in(key.clamp);
                for (std::string w; in >> w;)
                    words.push_back(w);
                return words;
            }();
            // Only the number of words and the first word are checked. The limits themselves go
            // into the generated code as they are, so they may be any single-word C++ expression,
            // and a wrong one shows up when that code is compiled.
            if (!(key.clamp == "-" || (clamp.size() == 2 && (clamp[0] == "min" || clamp[0] == "max")) ||
                  (clamp.size() == 3 && clamp[0] == "range")))
                Fail(at, "a clamp is -, min A, max A or range A B, not \"" + key.clamp + "\"");
            if (!override && key.change != "-" && key.change.rfind("flag ", 0) != 0)
                CheckCppName(at, key.change, "change");
            k.keys.push_back(key);
        } else if (keyword == "getter" || keyword == "resource") {
            want(1, 1);
            CheckCppName(at, f[0], "type");
            // A getter is a description of its own and must be unique. A resource row may stand
            // beside the type row of the same class, so it claims nothing, and main joins the two
            // entries afterwards.
            if (keyword == "getter") claim(f[0]);
            catalogue.push_back({f[0], false, keyword == "resource"});
            current = nullptr;
        } else {
            Fail(at, "unknown row \"" + keyword +
                         "\" (include, type, member, op, enum, instance, getter, resource, keys, keyfile, "
                         "key)");
        }
    }
    // Done after the whole table is read, when all members of a type are known. An abstract type
    // has no instance whose field addresses could be measured, so it may list base classes only.
    // The message names the member's own row, not the type's.
    for (const Type& t : table.types)
        if (t.abstract && !t.members.empty())
            for (const Member& m : t.members)
                if (!(m.flags & kBaseClassFlag)) Fail(m.at, "an abstract type's members need an instance");
    return table;
}

// Writes the file only when its text changed, so that unchanged tables
// rebuild nothing.
void WriteIfChanged(const std::string& path, const std::string& text) {
    {
        // Compares whole contents, in binary so that line ends count as they are. Leaving an equal
        // file alone keeps its time stamp, which is what a build tool looks at to decide whether
        // to compile it again.
        std::ifstream old(path, std::ios::binary);
        if (old) {
            std::stringstream have;
            have << old.rdbuf();
            if (have.str() == text) return;
        }
    }
    // The text goes to a file beside the target and is then renamed over it, so the target is not
    // opened for writing and a failed write leaves the old one in place. Being in the same folder,
    // the two are on one file system, which a rename needs.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            std::fprintf(stderr, "metagen: cannot write %s\n", temporary.c_str());
            std::exit(1);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "metagen: cannot replace %s\n", path.c_str());
        std::exit(1);
    }
}

std::string Header(const std::string& what, const std::string& source) {
    return "// Generated by tools/metagen from " + source + ": " + what +
           ". Edit the table, not this file.\n";
}

// Writes the body in the order the generated function runs: static storage first, then flags,
// extension and type functions, then the operations, and last the members with their offsets. The
// tables are static because the description is handed pointers to them and outlives the call.
std::string EmitType(const Type& t) {
    std::ostringstream o;
    o << "\n// " << t.cpp << " (" << Shown(t.at.file) << ":" << t.at.line << ")\n";
    // With a routine named, the body becomes a free function that returns the description, and
    // RegisterMetaClass is written at the end as a one-line call to it. Other code can then run
    // the same routine on a description of its own.
    const std::string fill = t.routine.empty()
                                 ? "void MetaType<" + t.cpp + ">::RegisterMetaClass(MetaClassDescription* d)"
                                 : "MetaClassDescription* " + t.routine + "(MetaClassDescription* d)";
    o << fill << " {\n";
    if (!t.members.empty()) o << "    using Described = " << t.cpp << ";\n";
    if (!t.operations.empty()) {
        o << "    static MetaOperationDescription sOperations[] = {\n";
        for (const Operation& op : t.operations) {
            const std::string function = op.function == "succeed" ? "&Meta::ReturnSuccess" : op.function;
            o << "        {int32_t(" << op.id << "), " << function << "},\n";
        }
        o << "    };\n";
    }
    if (!t.members.empty()) o << "    static MetaMemberDescription sMembers[" << t.members.size() << "];\n";
    // The index i of the member is part of the array's name, so the numbers may have gaps: if only
    // members 0 and 2 have values, the arrays are sValues0 and sValues2.
    for (size_t i = 0; i < t.members.size(); ++i)
        if (!t.members[i].values.empty())
            o << "    static MetaEnumDescription sValues" << i << "[" << t.members[i].values.size() << "];\n";
    if (t.flags) o << "    d->AddFlags(" << Hex(t.flags) << ");\n";
    if (!t.extension.empty()) o << "    d->mExtension = " << Quote(t.extension) << ";\n";
    o << "    d->mTypeFunctions = " << t.functions << ";\n";
    if (!t.operations.empty()) o << "    d->InstallOperations(sOperations);\n";
    // Offsets are measured at run time as the distance between a part's address and that of the
    // whole object. A type that is not abstract thus needs a default constructor as soon as it has
    // members; without members no instance is made.
    if (!t.members.empty()) {
        // The address must not be null, because casting a null pointer to a base class gives null
        // again and the offset would be lost. With 64, a base 8 bytes into the object is found at
        // 72, and 72 - 64 gives 8.
        if (t.abstract)  // never made: the base offsets from a stand-in address
            o << "    const Described* probe = reinterpret_cast<const Described*>(uintptr_t(64));\n";
        else
            o << "    const Described instance{};\n    const Described* probe = &instance;\n";
        o << "    const auto at = [probe](const void* part) {\n"
             "        return int64_t(static_cast<const char*>(part) - reinterpret_cast<const "
             "char*>(probe));\n"
             "    };\n";
    }
    for (size_t i = 0; i < t.members.size(); ++i) {
        const Member& m = t.members[i];
        const std::string getter = "GetMetaClassDescription<" + m.type + ">()";
        if (m.flags & kBaseClassFlag) {
            o << "    d->AddBaseClass(&sMembers[" << i << "], " << Quote(m.stored)
              << ", at(static_cast<const " << m.type << "*>(probe)), " << getter << ")";
            // AddBaseClass takes no flags, so a row with more than the base-class bit sets them on
            // the member it returns. A row of exactly 0x10 adds nothing; one of 0x30 gets
            // "->mFlags |= 0x30".
            if (m.flags != kBaseClassFlag) o << "->mFlags |= " << Hex(m.flags);
            o << ";\n";
            continue;
        }
        o << "    ";
        // The returned pointer is kept in a variable only when values follow that need it;
        // otherwise the generated code would hold an unused variable and draw a warning.
        if (!m.values.empty()) o << "MetaMemberDescription* member" << i << " = ";
        o << "d->AddMember(&sMembers[" << i << "], " << Quote(m.stored) << ", at(&probe->" << m.field << "), "
          << Hex(m.flags) << ", " << getter << ");\n";
        if (!m.convertFrom.empty())
            o << "    sMembers[" << i << "].mpConvertFrom = " << m.convertFrom << ";\n";
        for (size_t v = 0; v < m.values.size(); ++v)
            o << "    member" << i << "->AddValue(&sValues" << i << "[" << v << "], "
              << Quote(m.values[v].name) << ", int32_t(" << m.values[v].number << "));\n";
    }
    if (!t.routine.empty()) {
        o << "    return d;\n}\n\n";
        o << "void MetaType<" << t.cpp << ">::RegisterMetaClass(MetaClassDescription* d) { " << t.routine
          << "(d); }\n";
    } else {
        o << "}\n";
    }
    return o.str();
}

std::string EmitEnum(const Enum& e) {
    std::ostringstream o;
    o << "\n// " << e.cpp << " (" << Shown(e.at.file) << ":" << e.at.line << ")\n";
    o << "QV_ENUM_VALUES(" << e.cpp;
    for (const Value& v : e.values)
        o << ", {" << Quote(v.name) << ", int32_t(" << v.number << ")}";
    o << ")\n";
    return o.str();
}

// A number of a clamp, as a value of the key's own type.
std::string ClampValue(const std::string& number) { return "decltype(v)(" + number + ")"; }

// For key i this writes three functions with the index in their names: Type gives the description,
// Default stores the default in a set, Apply takes a value into the owner. The rows of kRows at
// the end tie them together, so the index must run the same way in all the loops here.
std::string EmitKeyTable(const KeyTable& k) {
    std::ostringstream o;
    o << "\n// " << k.cls << ": the property keys of " << k.owner << " (" << Shown(k.at.file) << ":" << k.at.line
      << ")\nnamespace {\n";
    for (size_t i = 0; i < k.keys.size(); ++i) {
        const Key& key = k.keys[i];
        o << "\nMetaClassDescription* " << k.cls << "Type" << i << "() { return GetMetaClassDescription<" << key.type
          << ">(); }\n";
        o << "void " << k.cls << "Default" << i << "(PropertySet& set) {\n    set.SetKeyValue<" << key.type
          << ">(Symbol(uint64_t(" << key.key << "ull)), " << key.type << "(" << key.value << "));\n}\n";
        o << "void " << k.cls << "Apply" << i << "(" << k.owner << "& o, const void* value) {\n";
        o << "    auto v = KeyValueOf(*static_cast<const " << key.type << "*>(value));\n";
        std::istringstream in(key.clamp);
        std::vector<std::string> c;
        for (std::string w; in >> w;)
            c.push_back(w);
        // A range uses both its limits: "range 0 1" has three words, so this line writes the lower
        // limit from c[1] and the size test below writes the upper one from c[2]. "min A" writes
        // only the first, and "max A" only the line between them. A clamp of "-" is a single word
        // and writes nothing.
        if (c.size() >= 2 && (c[0] == "min" || c[0] == "range"))
            o << "    if (v < " << ClampValue(c[1]) << ") v = " << ClampValue(c[1]) << ";\n";
        if (c.size() == 2 && c[0] == "max")
            o << "    if (v > " << ClampValue(c[1]) << ") v = " << ClampValue(c[1]) << ";\n";
        if (c.size() == 3) o << "    if (v > " << ClampValue(c[2]) << ") v = " << ClampValue(c[2]) << ";\n";
        // The override gets the stored value itself and not the local copy v, hence the "(void)v"
        // that keeps the compiler from warning about it. No limit is lost by this, since ReadTable
        // refuses a clamp on an override.
        if (key.target.rfind("override ", 0) == 0) {
            std::istringstream words(key.target.substr(9));
            std::string kind, member;
            words >> kind >> member;
            // The arguments are, in order, the member, the value as stored, the default, this
            // row's key and the key it drives. The last is 0 when the change column is "-".
            o << "    (void)v;\n    o.Override" << kind << "(o." << member << ", *static_cast<const " << key.type
              << "*>(value), " << key.type << "(" << key.value << "), uint64_t(" << key.key << "ull), uint64_t("
              << (key.change == "-" ? std::string("0") : key.change + "ull") << "));\n";
        } else if (key.target.rfind("call ", 0) == 0)
            o << "    o." << Trim(key.target.substr(5)) << "(v);\n";
        else if (key.change.rfind("flag ", 0) == 0)
            o << "    o.StoreKeyFlag(o." << key.target << ", v, o." << Trim(key.change.substr(5)) << ");\n";
        else
            o << "    o.StoreKey(o." << key.target << ", v, "
              << (key.change == "-" ? "0" : k.cls + "::kChange_" + key.change) << ");\n";
        o << "}\n";
    }
    // The anonymous namespace has to end before the next part: explicit specializations of the
    // owner's member template must stand in the namespace around the owner. A second anonymous
    // namespace takes up the callbacks after them.
    o << "\n}  // namespace\n";
    if (k.delegates) {
        // Per key a member function of the owner (its OnKeyRow<i>) and the
        // delegate that binds it: a by-value key type is copied for the call.
        for (size_t i = 0; i < k.keys.size(); ++i) {
            const Key& key = k.keys[i];
            // The one type that is passed by value; others are passed by const reference. The
            // generated Arg<i>::Type holds this choice, so the signature of OnKeyRow<i> follows
            // from it.
            const bool byValue = key.type == "ParticleLODKey";
            o << "\ntemplate <>\nstruct " << k.cls << "Arg<" << i << "> {\n    using Type = "
              << (byValue ? key.type : "const " + key.type + "&") << ";\n};\n";
            o << "template <>\nvoid " << k.owner << "::OnKeyRow<" << i << ">(" << k.cls << "Arg<" << i
              << ">::Type value) {\n    " << k.cls << "Apply" << i << "(*this, &value);\n}\n";
        }
        o << "\nnamespace {\n";
        for (size_t i = 0; i < k.keys.size(); ++i)
            o << "FunctionBase* " << k.cls << "Callback" << i << "(" << k.owner
              << "* o) { return MakeMethodDelegate(o, &" << k.owner << "::OnKeyRow<" << i << ">); }\n";
        o << "}  // namespace\n";
    }
    o << "\nconst " << k.cls << "::File " << k.cls << "::kFiles[] = {\n";
    for (const KeyFile& f : k.files) {
        // Turns the parent's id into its index in kFiles. For "-" no id matches and -1 remains,
        // which marks a file without a parent.
        int parent = -1;
        for (size_t i = 0; i < k.files.size(); ++i)
            if (k.files[i].id == f.parent) parent = int(i);
        o << "    {" << f.name << ", " << parent << "},\n";
    }
    o << "};\nconst int32_t " << k.cls << "::kFileCount = " << k.files.size() << ";\n\n";
    o << "const " << k.cls << "::Row " << k.cls << "::kRows[] = {\n";
    // The columns must stay in the order of the key table class's Row fields, as the rows are
    // plain brace lists. The callback is added as a last column only with delegates, so a table
    // class without them has no such field to fill.
    for (size_t i = 0; i < k.keys.size(); ++i)
        o << "    {uint64_t(" << k.keys[i].key << "ull), " << k.keys[i].file << ", &" << k.cls << "Type" << i << ", &"
          << k.cls << "Apply" << i << ", &" << k.cls << "Default" << i
          << (k.delegates ? ", &" + k.cls + "Callback" + std::to_string(i) : std::string()) << "},\n";
    o << "};\nconst int32_t " << k.cls << "::kRowCount = " << k.keys.size() << ";\n";
    return o.str();
}

// One source file per table: the table's own includes come first, then the descriptions, then the
// instances, then the key tables. Including metaoperations.h for all tables gives each the names
// of the operations without a row of its own.
std::string EmitTable(const Table& table) {
    std::ostringstream o;
    o << Header("the descriptions and instances of this table", Shown(table.path));
    o << "#include <cstdint>\n\n";
    for (const std::string& include : table.includes)
        o << "#include \"" << include << "\"\n";
    o << "#include \"gameengine/meta/system/description/metaoperations.h\"\n";
    for (const Type& t : table.types)
        o << EmitType(t);
    for (const Enum& e : table.enums)
        o << EmitEnum(e);
    if (!table.instances.empty()) o << "\n";
    for (const Instance& i : table.instances) {
        if (i.kind == "container")
            o << "QV_INSTANTIATE_CONTAINER(" << i.cpp << ");\n";
        else if (i.kind == "handles")
            o << "QV_INSTANTIATE_HANDLES(" << i.cpp << ");\n";
        else
            o << "QV_INSTANTIATE(" << i.cpp << ");\n";
    }
    for (const KeyTable& k : table.keyTables)
        o << EmitKeyTable(k);
    return o.str();
}

// The area is used both as text and as part of a function name, and this makes the second form.
// main admits only letters, digits and '_', so for those names the result equals the input.
std::string Identifier(const std::string& area) {
    std::string out;
    for (char c : area)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

std::string EmitCatalogue(const std::string& area, const std::vector<Table>& tables,
                          const std::vector<Entry>& catalogue) {
    std::ostringstream o;
    o << Header("the type catalogue of the " + area + " area", "tools/metagen/tables/" + area);
    std::set<std::string> includes;
    // The catalogue needs declarations, so headers ending in "impl.h" are left out. The size test
    // comes first because size() - 6 would wrap round for a shorter name and make compare throw.
    // The set drops repeats and sorts the lines, so the order of the tables does not alter this
    // part.
    for (const Table& t : tables)
        for (const std::string& include : t.includes)
            if (include.size() < 6 || include.compare(include.size() - 6, 6, "impl.h") != 0)
                includes.insert(include);
    includes.insert("gameengine/meta/system/registration/metacatalogue.h");
    for (const std::string& include : includes)
        o << "#include \"" << include << "\"\n";
    o << "\nnamespace {\n\nconst MetaCatalogueEntry kEntries[] = {\n";
    // Each entry carries the name, the getter, then the handle's getter and mixer or two null
    // pointers, and last whether the tables describe the type. Both later columns come from flags
    // that main has already merged over the rows of one class.
    for (const Entry& e : catalogue) {
        o << "    {meta_type_detail::DescriptionName<" << e.cpp << ">(), &GetMetaClassDescription<" << e.cpp
          << ">, ";
        if (e.resource)
            o << "&GetMetaClassDescription<Handle<" << e.cpp << ">>, &Meta::InstallHandleMixer<" << e.cpp
              << ">, ";
        else
            o << "nullptr, nullptr, ";
        o << (e.emitted ? "true" : "false") << "},\n";
    }
    o << "};\n\n}  // namespace\n\n";
    // The catalogue is a static inside a function, so it is set up on the first call and callers
    // get the same object each time. The fourth field starts as null.
    o << "MetaTypeCatalogue* MetaCatalogue_" << Identifier(area) << "() {\n"
      << "    static MetaTypeCatalogue sCatalogue{" << Quote(area)
      << ", kEntries, std::size(kEntries), nullptr};\n"
      << "    return &sCatalogue;\n}\n";
    return o.str();
}

// The registration list: "[step N]" headers, then one clean name a line.
std::string EmitList(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "metagen: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::map<int, std::vector<std::string>> steps;
    int step = -1;
    std::string line;
    int number = 0;
    // The pair of step and name is what must be unique: a name may appear in several steps but
    // only once in each.
    std::set<std::pair<int, std::string>> seen;
    while (std::getline(in, line)) {
        ++number;
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#') continue;
        const Where at{path, number, text};
        if (text.front() == '[') {
            // For "[step 5]" with its 8 characters, substr(6, 8 - 7) cuts out "5". The permitted
            // numbers are the same ones that the loop below and the generated switch name, so a
            // new step has to be added in all three places.
            long long n = 0;
            if (text.back() != ']' || text.rfind("[step ", 0) != 0 ||
                !ParseNumber(Trim(text.substr(6, text.size() - 7)), &n) ||
                (n != 3 && n != 5 && n != 6 && n != 7 && n != 8))
                Fail(at, "a section is [step 3], [step 5], [step 6], [step 7] or [step 8]");
            step = int(n);
            continue;
        }
        if (step < 0) Fail(at, "a name before the first [step N]");
        CheckCppName(at, text, "clean name");
        if (!seen.insert({step, text}).second)
            Fail(at, text + " is listed twice in step " + std::to_string(step));
        steps[step].push_back(text);
    }
    std::ostringstream o;
    o << Header("the start-up registration lists", Shown(path));
    o << "#include <iterator>\n\n#include \"gameengine/meta/system/registration/metacatalogue.h\"\n\nnamespace {\n";
    // All five lists are written even when the file has no section for one, because the generated
    // switch refers to each of them. A missing step makes steps[s] an empty list, and the array
    // then holds only the nullptr that ends it.
    for (int s : {3, 5, 6, 7, 8}) {
        o << "\nconst char* const kStep" << s << "[] = {\n";
        for (const std::string& name : steps[s])
            o << "    " << Quote(name) << ",\n";
        o << "    nullptr,\n};\n";
    }
    o << "\n}  // namespace\n\nnamespace Meta {\n\n"
      << "const char* const* GetRegistrationList(int32_t step) {\n"
      << "    switch (step) {\n"
      << "        case 3: return kStep3;\n        case 5: return kStep5;\n"
      << "        case 6: return kStep6;\n        case 7: return kStep7;\n"
      << "        case 8: return kStep8;\n"
      << "        default: return nullptr;\n    }\n}\n\n}  // namespace Meta\n";
    return o.str();
}

}  // namespace

// The run has four stages: read the options, read all tables, merge the catalogue, and then make
// and write the outputs. The order of the tables on the command line decides the order of the
// catalogue's entries.
int main(int argc, char** argv) {
    const toolusage::CommandLine line(argc, argv, "metagen", kUsage,
                                      {{"--area", true}, {"--out", true}, {"--list", true}, {"--root", true}});
    if (line.Answer() >= 0) return line.Answer();
    // An option that was not given becomes an empty string, so that the code below tests for empty
    // and does not have to deal with a null pointer.
    auto value = [&line](const char* name) { return std::string(line.Has(name) ? line.Value(name) : ""); };
    std::string area = value("--area"), out = value("--out"), list = value("--list"), root = value("--root");
    const std::vector<std::string>& paths = line.Files();
    if (area.empty() || out.empty()) Usage("--area and --out are needed");
    for (char c : area)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') Usage("bad area name " + area);

    std::set<std::string> seenTypes;
    std::vector<Entry> catalogue;
    std::vector<Table> tables;
    std::set<std::string> stems;
    // With the slash added, "/src" strips "/src/a" but not "/src2/a", and what is left does not
    // start with a slash. gRoot must be set before the first table is read, because Fail already
    // uses it for its messages.
    if (!root.empty() && root.back() != '/') root += '/';
    gRoot = root;
    for (const std::string& path : paths) {
        tables.push_back(ReadTable(path, seenTypes, catalogue));
        // The stem names the output file, so "a/mesh.txt" and "b/mesh.txt" would both write
        // metagen_table_mesh.cpp and the second would replace the first.
        if (!stems.insert(tables.back().stem).second) Usage("two tables named " + tables.back().stem);
    }
    // A resource row and the type row of the same class are one entry.
    std::vector<Entry> merged;
    // The first entry of a class keeps its place and takes over the flags of later ones. A type
    // row giving emitted and a resource row giving resource thus end as one entry with both set,
    // whichever came first. The search is linear, which is enough for one area's types.
    for (const Entry& e : catalogue) {
        bool found = false;
        for (Entry& m : merged)
            if (m.cpp == e.cpp) {
                m.emitted = m.emitted || e.emitted;
                m.resource = m.resource || e.resource;
                found = true;
            }
        if (!found) merged.push_back(e);
    }
    catalogue = merged;
    // Everything is read before anything is written: a bad row leaves the
    // earlier outputs as they were.
    std::vector<std::pair<std::string, std::string>> outputs;
    // The texts are made here but not yet written. EmitList still reads and checks its own file
    // and may end the program, so it too has to run before the first WriteIfChanged.
    for (const Table& t : tables)
        outputs.push_back({out + "/metagen_table_" + t.stem + ".cpp", EmitTable(t)});
    outputs.push_back({out + "/metagen_catalogue.cpp", EmitCatalogue(area, tables, catalogue)});
    if (!list.empty()) outputs.push_back({out + "/metagen_registrationlist.cpp", EmitList(list)});
    for (const auto& [path, text] : outputs)
        WriteIfChanged(path, text);
    return 0;
}
