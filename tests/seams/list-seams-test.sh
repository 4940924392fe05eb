#!/bin/sh
# Test of scripts/list-seams.sh --routines: a small tree of engine, tool and
# test files with its own compilation database, read by the real reader
# (tools/routine-refs), then one change each and what the listing must say.
# Usage: list-seams-test.sh SCRIPT READER
set -eu
script=$1
reader=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

base=$tmp/base
mkdir -p "$base/engine/gameengine/core" "$base/tools/maker" "$base/tests/core" "$base/build"
cat > "$base/engine/gameengine/core/things.h" <<'EOT'
#pragma once
namespace Things {
int Used(int v);
// Test double's entry: tests inject a count.
void SetCount(int count);
int OnlyTests();
int ToolUses();
struct Shape {
    virtual ~Shape() = default;
    virtual int Area() const = 0;
};
struct Square : Shape {
    int Area() const override;
};
int TotalArea(const Shape& s);
int ByTable(int v);
int Chain();
int ChainEnd();
int CycleA(int n);
int CycleB(int n);
}  // namespace Things
EOT
cat > "$base/engine/gameengine/core/things.cpp" <<'EOT'
#include "gameengine/core/things.h"
namespace Things {
namespace {
int gCount = 0;
}
int Used(int v) { return v + gCount; }
void SetCount(int count) { gCount = count; }
int OnlyTests() { return 1; }
int ToolUses() { return 2; }
int Square::Area() const { return 4; }
int TotalArea(const Shape& s) { return s.Area(); }
int ByTable(int v) { return v; }
struct Entry { const char* name; int (*run)(int); };
const Entry kEntries[] = {{"by-table", &ByTable}};
int ChainEnd() { return 3; }
int Chain() { return ChainEnd(); }
int CycleA(int n) { return n > 0 ? CycleB(n - 1) : 0; }
int CycleB(int n) { return n > 0 ? CycleA(n - 1) : 0; }
}  // namespace Things
int main() {
    Things::Square square;
    return Things::Used(1) + Things::TotalArea(square) + Things::kEntries[0].run(0);
}
EOT
cat > "$base/tools/maker/main.cpp" <<'EOT'
#include "gameengine/core/things.h"
int main() { return Things::ToolUses(); }
EOT
cat > "$base/tests/core/things_test.cpp" <<'EOT'
#include "gameengine/core/things.h"
int Test() { Things::SetCount(2); return Things::OnlyTests() + Things::Chain() + Things::CycleA(2); }
EOT

# The compilation database of the tree as it is where a case runs.
database() {
  dir=$(pwd)
  {
    echo "["
    first=1
    for f in engine/gameengine/core/things.cpp tools/maker/main.cpp tests/core/things_test.cpp $(ls engine/gameengine/core/extra*.cpp 2>/dev/null); do
      [ $first -eq 1 ] || echo ","
      first=0
      printf '{"directory":"%s/build","file":"%s/%s","command":"c++ -std=c++20 -I%s/engine -c %s/%s -o x.o"}' \
        "$dir" "$dir" "$f" "$dir" "$dir" "$f"
    done
    echo "]"
  } > build/compile_commands.json
}

# Each case runs in its own copy of the tree; its arguments are the expected
# exit status and a text the output must hold.
# OnlyTests, Chain and ChainEnd (which only Chain uses) and the cycle are
# listed; the mark over SetCount covers it.
case_listed() { :; }
# The rest marked: the listing's check passes.
case_all_marked() {
  sed -i 's|^int OnlyTests();|// Specified with no engine user named.\nint OnlyTests();|; s|^int Chain();|// Tool'"'"'s routine (the level editor): it walks a chain.\nint Chain();|; s|^int ChainEnd();|// Specified with no engine user named.\nint ChainEnd();|; s|^int CycleA|// Specified with no engine user named.\nint CycleA|; s|^int CycleB|// Specified with no engine user named.\nint CycleB|' \
    engine/gameengine/core/things.h
}
# The engine calls the chain's head: both go from the listing.
case_chain_used() {
  case_all_marked
  sed -i 's|^int main() {|int Start() { return Things::Chain(); }\nint main() {\n    Start();|' engine/gameengine/core/things.cpp
}
# A tool's mark names its tool.
case_tool_unnamed() { case_all_marked; sed -i 's|Tool.s routine (the level editor)|Tool'"'"'s routine|' engine/gameengine/core/things.h; }
# The virtual call uses the override; without it the override is listed.
case_override_uncalled() { case_all_marked; sed -i 's|+ Things::TotalArea(square)|+ 0|' engine/gameengine/core/things.cpp; }
# A table's address is a use; taken out of it, the function is listed.
case_table_emptied() { case_all_marked; sed -i 's|{{"by-table", \&ByTable}}|{{"by-table", nullptr}}|' engine/gameengine/core/things.cpp; }
# The tool's call is a use; gone, the routine is listed.
case_tool_call_gone() { case_all_marked; sed -i 's|return Things::ToolUses();|return 0;|' tools/maker/main.cpp; }
# What a destructor calls is the engine's use: the compiler calls it where
# the object ends, which no reference shows.
case_destructor_caller() {
  case_all_marked
  sed -i 's|^int ByTable(int v);|struct Holder {\n    ~Holder();\n};\nint ByTable(int v);|' engine/gameengine/core/things.h
  sed -i 's|^int ChainEnd() {|Holder::~Holder() { OnlyTests(); }\nint ChainEnd() {|' engine/gameengine/core/things.cpp
}
# Routines still open: listed in scripts/routines-open.txt; one the engine
# now uses, or marked, must leave the list.
case_open_listed() {
  mkdir -p scripts
  printf '# still open\nengine/gameengine/core/things.h\tThings::OnlyTests\nengine/gameengine/core/things.h\tThings::Chain\n' \
    > scripts/routines-open.txt
  sed -i 's|^int ChainEnd();|// Specified with no engine user named.\nint ChainEnd();|; s|^int CycleA|// Specified with no engine user named.\nint CycleA|; s|^int CycleB|// Specified with no engine user named.\nint CycleB|' \
    engine/gameengine/core/things.h
}
case_open_marked() {
  case_open_listed
  sed -i 's|^int OnlyTests();|// Specified with no engine user named.\nint OnlyTests();|' engine/gameengine/core/things.h
}
# A conversion's USR holds a space ("operator bool"): the engine's use of it
# still counts.
case_conversion_used() {
  case_all_marked
  sed -i 's|^int ByTable(int v);|struct Flag {\n    explicit operator bool() const;\n};\nint ByTable(int v);|' engine/gameengine/core/things.h
  sed -i 's|^int ChainEnd() {|Flag::operator bool() const { return true; }\nint ChainEnd() {|; s|^int main() {|int main() {\n    if (Things::Flag()) return 1;|' \
    engine/gameengine/core/things.cpp
}
# A function a macro writes is left out of the listing, and what it calls is
# the engine's use.
case_macro_caller() {
  case_all_marked
  sed -i 's|^int ChainEnd() {|#define THINGS_CALLER(Name) int Name() { return OnlyTests(); }\nTHINGS_CALLER(ByMacro)\nint ChainEnd() {|' \
    engine/gameengine/core/things.cpp
}
# A constructor a class inherits is the base's: constructing the derived
# class uses it.
case_inherited_constructor() {
  case_all_marked
  sed -i 's|^int ByTable(int v);|struct Base {\n    explicit Base(int v);\n    int mV;\n};\nstruct Derived : Base {\n    using Base::Base;\n};\nint ByTable(int v);|' engine/gameengine/core/things.h
  sed -i 's|^int ChainEnd() {|Base::Base(int v) : mV(v) {}\nint ChainEnd() {|; s|^int main() {|int main() {\n    Things::Derived derived(1);|' \
    engine/gameengine/core/things.cpp
}
# A class template over a base it takes as its argument overrides only in its
# instances: the engine's virtual call on the base uses the template's method.
case_template_override() {
  case_all_marked
  sed -i 's|^int TotalArea(const Shape& s);|template <class B>\nstruct Held : B {\n    int Area() const override { return 9; }\n};\nint TotalArea(const Shape\& s);|' \
    engine/gameengine/core/things.h
  sed -i 's|^int main() {|int main() {\n    Things::Held<Things::Shape> held;\n    Things::TotalArea(held);|' engine/gameengine/core/things.cpp
}
# An explicit specialization a template's instance calls is used, not its
# primary template: the specialization for an unused type stays listed.
case_explicit_specialization() {
  case_all_marked
  sed -i 's|^int ByTable(int v);|template <class T>\nint Initial() { return 0; }\ntemplate <>\ninline int Initial<float>() { return 1; }\ntemplate <>\ninline int Initial<char>() { return 2; }\ntemplate <class T>\nstruct Value {\n    int mV = Initial<T>();\n};\nint ByTable(int v);|' \
    engine/gameengine/core/things.h
  sed -i 's|^int main() {|int main() {\n    Things::Value<float> value;|' engine/gameengine/core/things.cpp
}
# A new unit of the engine, its own routines read from it.
case_new_file() {
  case_all_marked
  printf '#include "gameengine/core/things.h"\nnamespace Things {\nint Extra() { return OnlyTests(); }\n}\n' \
    > engine/gameengine/core/extra.cpp
}

passed=0
failed=0
run() {
  name=$1 status=$2 text=$3
  rm -rf "$tmp/case"
  cp -R "$base" "$tmp/case"
  (cd "$tmp/case" && "case_$name" && database)
  set +e
  out=$("$script" --root "$tmp/case" --routines $4 --build "$tmp/case/build" --tool "$reader" --jobs 2 2>&1)
  got=$?
  set -e
  if [ "$got" -eq "$status" ] && printf '%s' "$out" | grep -qF -- "$text"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name ($4): exit $got (expected $status), no \"$text\" in the output:"
    printf '%s\n' "$out" | sed 's/^/  /'
  fi
}
tab=$(printf '\t')
run listed 0 "routine${tab}Things::OnlyTests${tab}engine/gameengine/core/things.h:6${tab}unmarked" ""
run listed 0 "routine${tab}Things::SetCount${tab}engine/gameengine/core/things.h:5${tab}double" ""
run listed 0 "routine${tab}Things::ChainEnd${tab}engine/gameengine/core/things.h:18${tab}unmarked" ""
run listed 0 "routine${tab}Things::CycleB${tab}engine/gameengine/core/things.h:20${tab}unmarked" ""
run listed 0 "routine${tab}Things::OnlyTests${tab}engine/gameengine/core/things.h:6${tab}unmarked${tab}tests" --tests
run listed 1 "Things::Chain (engine/gameengine/core/things.h:17): no engine user and no mark" --check
run listed 1 "6 routines only tests reach (0 of them still open), 5 faults" --check
run all_marked 0 "6 routines only tests reach (0 of them still open), 0 faults" --check
run all_marked 0 "routine${tab}Things::Chain${tab}engine/gameengine/core/things.h:19${tab}tool" ""
run chain_used 1 "Things::ChainEnd (engine/gameengine/core/things.h:21): marked (specified), but the engine uses it" --check
run chain_used 1 "4 routines only tests reach (0 of them still open), 2 faults" --check
run tool_unnamed 1 "Things::Chain (engine/gameengine/core/things.h:19): no engine user and no mark" --check
run override_uncalled 1 "Things::Square::Area (engine/gameengine/core/things.h:14): no engine user and no mark" --check
run override_uncalled 1 "Things::TotalArea" --check
run destructor_caller 1 "Things::OnlyTests (engine/gameengine/core/things.h:7): marked (specified), but the engine uses it" --check
run destructor_caller 1 "5 routines only tests reach (0 of them still open), 1 faults" --check
run table_emptied 1 "Things::ByTable (engine/gameengine/core/things.h:17): no engine user and no mark" --check
run tool_call_gone 1 "Things::ToolUses (engine/gameengine/core/things.h:8): no engine user and no mark" --check
run open_listed 0 "6 routines only tests reach (2 of them still open), 0 faults" --check
run open_marked 1 "Things::OnlyTests (engine/gameengine/core/things.h): in scripts/routines-open.txt, but not listed unmarked" --check
run conversion_used 0 "6 routines only tests reach (0 of them still open), 0 faults" --check
run macro_caller 1 "Things::OnlyTests (engine/gameengine/core/things.h:7): marked (specified), but the engine uses it" --check
run macro_caller 1 "5 routines only tests reach (0 of them still open), 1 faults" --check
run inherited_constructor 0 "6 routines only tests reach (0 of them still open), 0 faults" --check
run template_override 0 "6 routines only tests reach (0 of them still open), 0 faults" --check
run explicit_specialization 1 "Things::Initial (engine/gameengine/core/things.h:22): no engine user and no mark" --check
run explicit_specialization 1 "7 routines only tests reach (0 of them still open), 1 faults" --check
run new_file 1 "Things::Extra (engine/gameengine/core/extra.cpp:3): no engine user and no mark" --check
echo "list-seams-test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
