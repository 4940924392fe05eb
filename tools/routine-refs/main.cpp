// routine-refs: the functions the engine declares and every reference to
// them, read by clang's own parser (its AST, through clang's tooling library)
// from the build's compilation database. scripts/list-seams.sh --routines
// lists from this output the engine's routines nothing in the engine or its
// tools uses.
//
// Usage: routine-refs [--jobs N] [--tests] BUILD_DIR SOURCE_ROOT
//   Parses every entry of BUILD_DIR/compile_commands.json whose source is
//   under SOURCE_ROOT/engine or SOURCE_ROOT/tools, or is code the build
//   generates under BUILD_DIR for them (the engine's unity units and
//   catalogues, metagen's tables, under BUILD_DIR/engine, BUILD_DIR/metagen
//   or BUILD_DIR/tools); the header check's units (BUILD_DIR/engine/headers)
//   and the tests' and benchmarks' units are left out (--tests reads the
//   tests' too, for the uses their own code makes). N threads (default: every
//   core) read the units; a unit that includes the build's precompiled header
//   (a GCC one) reads a clang one made once from the same header's text.
//   Prints tab-separated lines, sorted, each once:
//     F USR DEF FILE:LINE KIND FLAGS NAME
//        a function declared in a file under engine/ (DEF 1: with its body),
//        not by a macro;
//        KIND function, method, constructor, destructor, conversion or
//        operator; FLAGS letters: v virtual, p pure, x defaulted or deleted,
//        l a lambda's, e extern "C" or main, "-" for none. FILE is relative to
//        SOURCE_ROOT.
//     R USR CONTEXT
//        a reference to the function USR (a call, its address, a use as a
//        template argument, an implicit call the compiler makes: a
//        constructor, a conversion, a range-for's begin and end); CONTEXT is
//        the USR of the engine function the reference is in (a template's
//        instance stands for the template, a lambda for the function around
//        it), or "-" for a reference from anywhere else: tools, generated
//        tables, a global's initializer, an instance of a library template;
//        "t" for one a test's own code makes.
//     O USR BASE
//        the method USR overrides BASE.
// Exit status: 0; 1 when an entry did not parse (clang's errors on standard
// error); 2 on a bad argument or a missing database.
#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/DeclTemplate.h>
#include <clang/AST/RecursiveASTVisitor.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendAction.h>
#include <clang/Index/USRGeneration.h>
#include <clang/Tooling/ArgumentsAdjusters.h>
#include <clang/Tooling/CompilationDatabase.h>
#include <clang/Tooling/JSONCompilationDatabase.h>
#include <clang/Frontend/FrontendActions.h>
#include <clang/Frontend/MultiplexConsumer.h>
#include <clang/Tooling/Tooling.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallString.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/Path.h>
#include <llvm/Support/VirtualFileSystem.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#ifndef QV_CLANG_RESOURCE_DIR
#error QV_CLANG_RESOURCE_DIR must name the resource folder of clang, its own headers
#endif

namespace {

using namespace clang;

bool StartsWith(llvm::StringRef s, llvm::StringRef prefix) { return s.startswith(prefix); }

struct Places {
    std::string root;   // SOURCE_ROOT, absolute, with a trailing slash
    std::string build;  // BUILD_DIR, absolute, with a trailing slash
};

// One translation unit's walk: every function declaration of the engine and
// every reference to a function of the engine, with the function it is made in.
class Walker : public RecursiveASTVisitor<Walker> {
public:
    Walker(ASTContext& context, const Places& places, std::unordered_set<std::string>& out, bool tests)
        : context_(context), sources_(context.getSourceManager()), places_(places), out_(out), tests_(tests) {}

    bool shouldVisitTemplateInstantiations() const { return true; }
    bool shouldVisitImplicitCode() const { return true; }
    bool shouldWalkTypesOfTypeLocs() const { return false; }

    bool TraverseDecl(Decl* decl) {
        if (!decl) return true;
        auto* function = dyn_cast<FunctionDecl>(decl);
        if (!function) return RecursiveASTVisitor::TraverseDecl(decl);
        // A library's own function holds no reference to the engine; its
        // template's instances may (a constructor make_unique calls).
        bool instance = function->isTemplateInstantiation();
        if (!instance && Place(function->getLocation()) == 0) return true;
        // A lambda's body stands for the function it is written in.
        const FunctionDecl* context = function;
        while (context && IsLambda(context)) context = Enclosing(context);
        bool push = context && (contexts_.empty() || contexts_.back() != context);
        if (push) contexts_.push_back(context);
        bool ok = RecursiveASTVisitor::TraverseDecl(decl);
        if (push) contexts_.pop_back();
        return ok;
    }

    bool VisitFunctionDecl(FunctionDecl* function) {
        if (tests_ || function->isImplicit()) return true;
        if (function->isTemplateInstantiation() || InInstance(function)) {
            InstanceOverrides(function);
            return true;
        }
        // A macro's functions are written once for all its uses: the listing
        // leaves them out.
        if (function->getLocation().isMacroID()) return true;
        if (Place(function->getLocation()) != 1) return true;
        Declaration(function);
        return true;
    }

    bool VisitDeclRefExpr(DeclRefExpr* e) {
        Reference(e->getDecl());
        return true;
    }
    bool VisitMemberExpr(MemberExpr* e) {
        Reference(e->getMemberDecl());
        return true;
    }
    bool VisitCXXConstructExpr(CXXConstructExpr* e) {
        Reference(e->getConstructor());
        // A constructor a class inherits (`using Base::Base`) is the base's:
        // the compiler's own constructor of the derived class only forwards.
        if (const CXXConstructorDecl* c = e->getConstructor(); c && c->isInheritingConstructor())
            Reference(c->getInheritedConstructor().getConstructor());
        return true;
    }
    bool VisitCXXNewExpr(CXXNewExpr* e) {
        Reference(e->getOperatorNew());
        Reference(e->getOperatorDelete());
        return true;
    }
    bool VisitCXXDeleteExpr(CXXDeleteExpr* e) {
        Reference(e->getOperatorDelete());
        return true;
    }
    // A call a template's own text makes before it is instantiated: every
    // function of the name's overload set.
    bool VisitOverloadExpr(OverloadExpr* e) {
        for (NamedDecl* d : e->decls()) Reference(d->getUnderlyingDecl());
        return true;
    }

private:
    // 0 elsewhere, 1 under engine/, 2 under tools/ (or generated for them), 3
    // under tests/.
    int Place(SourceLocation loc) {
        if (loc.isInvalid()) return 0;
        FileID id = sources_.getFileID(sources_.getExpansionLoc(loc));
        auto it = places__.find(id);
        if (it != places__.end()) return it->second.first;
        std::pair<int, std::string> v{0, {}};
        if (const FileEntry* entry = sources_.getFileEntryForID(id)) {
            llvm::StringRef path = entry->tryGetRealPathName();
            std::string name = path.empty() ? entry->getName().str() : path.str();
            if (StartsWith(name, places_.build)) {
                v.first = StartsWith(llvm::StringRef(name).drop_front(places_.build.size()), "tests/") ? 3 : 2;
            } else if (StartsWith(name, places_.root)) {
                v.second = name.substr(places_.root.size());
                v.first = StartsWith(v.second, "engine/")  ? 1
                          : StartsWith(v.second, "tools/") ? 2
                          : StartsWith(v.second, "tests/") ? 3
                                                           : 0;
            }
        }
        places__.try_emplace(id, v);
        return v.first;
    }
    const std::string& Relative(SourceLocation loc) {
        Place(loc);
        return places__[sources_.getFileID(sources_.getExpansionLoc(loc))].second;
    }

    // The function a lambda is written in, or null (a lambda in a global's
    // initializer).
    static const FunctionDecl* Enclosing(const FunctionDecl* lambda) {
        for (const DeclContext* c = cast<CXXMethodDecl>(lambda)->getParent()->getDeclContext(); c;
             c = c->getParent())
            if (auto* f = dyn_cast<FunctionDecl>(c)) return f;
        return nullptr;
    }

    static bool IsLambda(const FunctionDecl* f) {
        auto* method = dyn_cast<CXXMethodDecl>(f);
        return method && method->getParent()->isLambda();
    }

    // A template's instance stands for the template; a member of a class
    // template's instance for that member of the template. A function
    // template's explicit specialization (`template <> T Get<Color>()`)
    // stands for itself: clang answers the primary template as its pattern,
    // which would credit the use to the primary and leave the specialization
    // unused. (A class template's member written for one argument,
    // `template <> void Mixer<Handle>::Run()`, still stands for the member of
    // the template: its declaration is the instance's.)
    static const FunctionDecl* Pattern(const FunctionDecl* f) {
        for (int i = 0; i < 8; ++i) {
            if (f->getTemplateSpecializationKind() == TSK_ExplicitSpecialization && f->getTemplateSpecializationInfo())
                break;
            const FunctionDecl* p = f->getTemplateInstantiationPattern(false);
            if (!p) {
                // A member template of a class template's instance.
                if (const FunctionTemplateDecl* t = f->getDescribedFunctionTemplate())
                    if (const FunctionTemplateDecl* from = t->getInstantiatedFromMemberTemplate())
                        p = from->getTemplatedDecl();
            }
            if (!p || p == f) break;
            f = p;
        }
        return f->getCanonicalDecl();
    }

    // Whether a declaration is one the compiler made from a class template
    // (a member of an instance), not one the text has.
    static bool InInstance(const Decl* d) {
        for (const DeclContext* c = d->getDeclContext(); c; c = c->getParent())
            if (auto* spec = dyn_cast<ClassTemplateSpecializationDecl>(c))
                if (isTemplateInstantiation(spec->getSpecializationKind())) return true;
        return false;
    }

    std::string Usr(const Decl* d) {
        llvm::SmallString<128> buf;
        if (index::generateUSRForDecl(d, buf)) return {};
        return std::string(buf.str());
    }

    std::string Context() {
        if (contexts_.empty()) return "-";
        const FunctionDecl* f = Pattern(contexts_.back());
        int place = Place(f->getLocation());
        if (place == 3) return "t";
        if (place != 1) return "-";
        // The listing leaves a macro's functions out (nothing would reach
        // them through their declarations): what they use is the engine's.
        if (f->getLocation().isMacroID()) return "-";
        return Usr(f);
    }

    void Reference(const Decl* d) {
        auto* function = dyn_cast_or_null<FunctionDecl>(d);
        if (!function) {
            if (auto* t = dyn_cast_or_null<FunctionTemplateDecl>(d)) function = t->getTemplatedDecl();
            if (!function) return;
        }
        const FunctionDecl* target = Pattern(function);
        if (Place(target->getLocation()) != 1) return;
        std::string usr = Usr(target);
        if (usr.empty()) return;
        std::string context = Context();
        // A test's unit adds only the uses its own code makes.
        if (tests_ && context != "t") return;
        out_.insert("R\t" + usr + "\t" + context);
    }

    // A class template's method whose base is a dependent type overrides
    // nothing in the template's own text: its instances show what it
    // overrides, written as the template's method overriding the base's.
    void InstanceOverrides(const FunctionDecl* f) {
        auto* method = dyn_cast<CXXMethodDecl>(f);
        if (!method || !method->isVirtual() || method->size_overridden_methods() == 0) return;
        const FunctionDecl* pattern = Pattern(method);
        if (pattern == method->getCanonicalDecl() || Place(pattern->getLocation()) != 1) return;
        std::string usr = Usr(pattern);
        if (usr.empty()) return;
        for (const CXXMethodDecl* base : method->overridden_methods()) {
            std::string b = Usr(Pattern(base));
            if (!b.empty() && b != usr) out_.insert("O\t" + usr + "\t" + b);
        }
    }

    void Declaration(const FunctionDecl* f) {
        std::string usr = Usr(f->getCanonicalDecl());
        if (usr.empty()) return;
        const char* kind = "function";
        if (isa<CXXConstructorDecl>(f)) kind = "constructor";
        else if (isa<CXXDestructorDecl>(f)) kind = "destructor";
        else if (isa<CXXConversionDecl>(f)) kind = "conversion";
        else if (f->isOverloadedOperator()) kind = "operator";
        else if (isa<CXXMethodDecl>(f)) kind = "method";
        std::string flags;
        auto* method = dyn_cast<CXXMethodDecl>(f);
        if (method && method->isVirtual()) flags += 'v';
        if (f->isPure()) flags += 'p';
        if (f->isDefaulted() || f->isDeleted()) flags += 'x';
        if (IsLambda(f)) flags += 'l';
        if (f->isMain() || f->isExternC()) flags += 'e';
        if (flags.empty()) flags = "-";
        SourceLocation loc = sources_.getExpansionLoc(f->getLocation());
        std::string name = f->getQualifiedNameAsString();
        out_.insert("F\t" + usr + "\t" + (f->doesThisDeclarationHaveABody() || f->isDefaulted() ? "1" : "0") +
                    "\t" + Relative(loc) + ":" + std::to_string(sources_.getExpansionLineNumber(loc)) + "\t" +
                    kind + "\t" + flags + "\t" + name);
        if (method)
            for (const CXXMethodDecl* base : method->overridden_methods())
                out_.insert("O\t" + usr + "\t" + Usr(base->getCanonicalDecl()));
    }

    ASTContext& context_;
    SourceManager& sources_;
    const Places& places_;
    std::unordered_set<std::string>& out_;
    bool tests_;
    std::vector<const FunctionDecl*> contexts_;
    llvm::DenseMap<FileID, std::pair<int, std::string>> places__;
};

// What a walk writes to: the places, the lines, and whether the unit is a
// test's (whose own uses alone are kept).
struct Target {
    const Places* places;
    std::unordered_set<std::string>* out;
    bool tests;
};

// Walks a translation unit once it is parsed. Over a precompiled header
// (whose own text was walked when it was made) only what this unit adds: the
// declarations it parses and the functions it instantiates.
class Consumer : public ASTConsumer {
public:
    explicit Consumer(Target target) : target_(target) {}
    bool HandleTopLevelDecl(DeclGroupRef group) override {
        for (Decl* d : group) added_.push_back(d);
        return true;
    }
    void HandleCXXImplicitFunctionInstantiation(FunctionDecl* f) override { added_.push_back(f); }
    void HandleCXXStaticMemberVarInstantiation(VarDecl* v) override { added_.push_back(v); }
    void HandleTranslationUnit(ASTContext& context) override {
        Walker walker(context, *target_.places, *target_.out, target_.tests);
        if (!context.getExternalSource()) {
            walker.TraverseDecl(context.getTranslationUnitDecl());
            return;
        }
        for (Decl* d : added_) walker.TraverseDecl(d);
    }

private:
    Target target_;
    std::vector<Decl*> added_;
};

class Action : public ASTFrontendAction {
public:
    explicit Action(Target target) : target_(target) {}
    std::unique_ptr<ASTConsumer> CreateASTConsumer(CompilerInstance&, llvm::StringRef) override {
        return std::make_unique<Consumer>(target_);
    }

private:
    Target target_;
};

// Makes a precompiled header and walks the header's text.
class PchAction : public GeneratePCHAction {
public:
    explicit PchAction(Target target) : target_(target) {}
    std::unique_ptr<ASTConsumer> CreateASTConsumer(CompilerInstance& ci, llvm::StringRef file) override {
        std::vector<std::unique_ptr<ASTConsumer>> both;
        both.push_back(std::make_unique<Consumer>(target_));
        both.push_back(GeneratePCHAction::CreateASTConsumer(ci, file));
        if (!both.back()) return nullptr;
        return std::make_unique<MultiplexConsumer>(std::move(both));
    }

private:
    Target target_;
};

template <class A>
class Factory : public tooling::FrontendActionFactory {
public:
    explicit Factory(Target target) : target_(target) {}
    std::unique_ptr<FrontendAction> create() override { return std::make_unique<A>(target_); }

private:
    Target target_;
};

// The build's compiler is GCC: a precompiled header of its own is left to
// clang's (PchFor) or read as the text it was made from (passed to clang's own
// front end, past the driver's search for GCC's .gch), and clang's own headers
// come from its resource folder.
tooling::CommandLineArguments ForClang(const tooling::CommandLineArguments& in, const std::string& pch) {
    tooling::CommandLineArguments out;
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& a = in[i];
        if (a == "-include" && i + 1 < in.size()) {
            if (!pch.empty()) out.insert(out.end(), {"-include-pch", pch});
            else out.insert(out.end(), {"-Xclang", "-include", "-Xclang", in[i + 1]});
            ++i;
            continue;
        }
        if (a == "-Winvalid-pch") continue;
        out.push_back(a);
    }
    out.push_back("-resource-dir=" QV_CLANG_RESOURCE_DIR);
    out.push_back("-Wno-everything");
    out.push_back("-ferror-limit=5");
    return out;
}

// The header an entry's command includes first (the build's precompiled one).
std::string IncludedHeader(const tooling::CompileCommand& c) {
    for (size_t i = 0; i + 1 < c.CommandLine.size(); ++i)
        if (c.CommandLine[i] == "-include") return c.CommandLine[i + 1];
    return {};
}

// A database of one command.
class OneCommand : public tooling::CompilationDatabase {
public:
    explicit OneCommand(tooling::CompileCommand c) : command_(std::move(c)) {}
    std::vector<tooling::CompileCommand> getCompileCommands(llvm::StringRef) const override { return {command_}; }

private:
    tooling::CompileCommand command_;
};

// Runs ACTION over one entry's command (its own working folder, so that
// workers in threads do not share one).
bool RunOne(const tooling::CompileCommand& command, const tooling::ArgumentsAdjuster& adjust,
            tooling::FrontendActionFactory& action) {
    OneCommand db(command);
    tooling::ClangTool tool(db, {command.Filename}, std::make_shared<PCHContainerOperations>(),
                            llvm::vfs::createPhysicalFileSystem());
    tool.clearArgumentsAdjusters();
    tool.appendArgumentsAdjuster(adjust);
    return tool.run(&action) == 0;
}

// A clang precompiled header of the build's one: the header's text parsed once
// with the options of the first entry that includes it.
std::string PchFor(const tooling::CompileCommand& user, const std::string& header, const std::string& folder,
                   int number, const Places& places, std::unordered_set<std::string>& out) {
    std::string pch = folder + "/header" + std::to_string(number) + ".pch";
    tooling::CompileCommand c = user;
    c.Filename = header;
    c.CommandLine.clear();
    for (size_t i = 0; i < user.CommandLine.size(); ++i) {
        const std::string& a = user.CommandLine[i];
        if (a == "-o" || a == "-include" || a == "-MF" || a == "-MT" || a == "-MQ") { ++i; continue; }
        if (a == "-c" || a == "-MD" || a == "-MMD" || a == "-Winvalid-pch" || a == user.Filename ||
            (i > 0 && a == user.CommandLine.back()))
            continue;
        c.CommandLine.push_back(a);
    }
    c.CommandLine.insert(c.CommandLine.end(), {"-x", "c++-header", header, "-o", pch});
    auto adjust = [](const tooling::CommandLineArguments& in, llvm::StringRef) {
        tooling::CommandLineArguments out = in;
        out.push_back("-resource-dir=" QV_CLANG_RESOURCE_DIR);
        out.push_back("-Wno-everything");
        return out;
    };
    Factory<PchAction> factory(Target{&places, &out, false});
    if (!RunOne(c, adjust, factory)) return {};
    return pch;
}

std::string Absolute(const std::string& p) {
    llvm::SmallString<256> real;
    if (llvm::sys::fs::real_path(p, real)) return {};
    return std::string(real.str()) + "/";
}

}  // namespace

int main(int argc, char** argv) {
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool withTests = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--jobs" && i + 1 < argc) jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--tests") withTests = true;
        else positional.push_back(a);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: routine-refs [--jobs N] [--tests] BUILD_DIR SOURCE_ROOT\n");
        return 2;
    }
    Places places;
    places.build = Absolute(positional[0]);
    places.root = Absolute(positional[1]);
    if (places.build.empty() || places.root.empty()) {
        std::fprintf(stderr, "routine-refs: %s or %s not found\n", positional[0].c_str(), positional[1].c_str());
        return 2;
    }
    std::string error;
    std::unique_ptr<tooling::CompilationDatabase> db = tooling::JSONCompilationDatabase::loadFromDirectory(
        places.build, error);
    if (!db) {
        std::fprintf(stderr, "routine-refs: %s\n", error.c_str());
        return 2;
    }
    // The units to read: the engine's and the tools' (and the tests'), the
    // unity units (which include several files) first, so that no long unit
    // starts last.
    std::vector<std::pair<int, std::string>> sized;
    for (const std::string& file : db->getAllFiles()) {
        llvm::StringRef f(file);
        bool take = false;
        bool test = false;
        if (f.startswith(places.build)) {
            llvm::StringRef rel = f.drop_front(places.build.size());
            test = rel.startswith("tests/");
            take = (rel.startswith("engine/") && !rel.startswith("engine/headers/")) || rel.startswith("metagen/") ||
                   rel.startswith("tools/") || (withTests && test);
        } else if (f.startswith(places.root)) {
            llvm::StringRef rel = f.drop_front(places.root.size());
            test = rel.startswith("tests/");
            // This reader itself uses nothing of the engine.
            take = rel.startswith("engine/") || (rel.startswith("tools/") && !rel.startswith("tools/routine-refs/")) ||
                   (withTests && test);
        }
        if (take) sized.emplace_back((test ? 2 : 0) + (f.contains("/Unity/") ? 1 : 0), file);
    }
    std::stable_sort(sized.begin(), sized.end(), [](auto& a, auto& b) { return a.first > b.first; });

    // One clang precompiled header for each header the entries include first.
    llvm::SmallString<128> folder;
    if (llvm::sys::fs::createUniqueDirectory("routine-refs", folder)) {
        std::fprintf(stderr, "routine-refs: no temporary folder\n");
        return 2;
    }
    std::vector<tooling::CompileCommand> commands;
    for (auto& f : sized) commands.push_back(db->getCompileCommands(f.second).front());
    std::vector<std::string> headers;
    for (auto& c : commands) {
        std::string h = IncludedHeader(c);
        if (!h.empty() && std::find(headers.begin(), headers.end(), h) == headers.end()) headers.push_back(h);
    }
    std::vector<std::string> pchs(headers.size());
    std::vector<std::unordered_set<std::string>> pchOut(headers.size());
    {
        std::vector<std::thread> makers;
        for (size_t h = 0; h < headers.size(); ++h)
            makers.emplace_back([&, h]() {
                for (auto& c : commands)
                    if (IncludedHeader(c) == headers[h]) {
                        pchs[h] = PchFor(c, headers[h], std::string(folder.str()), static_cast<int>(h), places,
                                         pchOut[h]);
                        break;
                    }
            });
        for (auto& t : makers) t.join();
    }

    std::mutex lock;
    std::set<std::string> all;
    for (auto& o : pchOut) all.insert(o.begin(), o.end());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto run = [&]() {
        std::unordered_set<std::string> out;
        for (size_t i; (i = next++) < commands.size();) {
            const tooling::CompileCommand& command = commands[i];
            std::string pch;
            std::string header = IncludedHeader(command);
            for (size_t h = 0; h < headers.size(); ++h)
                if (headers[h] == header) pch = pchs[h];
            auto adjuster = [](std::string p) {
                return tooling::combineAdjusters(
                    tooling::combineAdjusters(tooling::getClangStripOutputAdjuster(),
                                              tooling::getClangStripDependencyFileAdjuster()),
                    tooling::combineAdjusters(tooling::getClangSyntaxOnlyAdjuster(),
                                              [p](const tooling::CommandLineArguments& in, llvm::StringRef) {
                                                  return ForClang(in, p);
                                              }));
            };
            Factory<Action> factory(Target{&places, &out, sized[i].first >= 2});
            bool ok = RunOne(command, adjuster(pch), factory);
            // A unit the precompiled header does not fit is read without it.
            if (!ok && !pch.empty()) {
                std::lock_guard<std::mutex> g(lock);
                std::fprintf(stderr, "routine-refs: %s read again without the precompiled header\n",
                             command.Filename.c_str());
            }
            if (!ok && !pch.empty()) ok = RunOne(command, adjuster(""), factory);
            if (!ok) {
                failed = true;
                std::lock_guard<std::mutex> g(lock);
                std::fprintf(stderr, "routine-refs: %s did not parse\n", command.Filename.c_str());
            }
        }
        std::lock_guard<std::mutex> g(lock);
        all.insert(out.begin(), out.end());
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(run);
    for (auto& t : threads) t.join();
    llvm::sys::fs::remove_directories(folder);
    for (const std::string& line : all) std::printf("%s\n", line.c_str());
    return failed ? 1 : 0;
}
