// GPU layer, GL back end: shaders from the engine's GLSL blobs, and input layouts.
#include <cstdio>
#include <cstring>

#include "platform/gpu/gldevice.h"
#include "platform/gpu/log.h"
#include "platform/gpu/validate.h"

namespace gpu {

namespace {

GLenum GlStage(Stage s) {
    switch (s) {
        case Stage::Vertex:
            return GL_VERTEX_SHADER;
        case Stage::Pixel:
            return GL_FRAGMENT_SHADER;
        case Stage::Geometry:
            return GL_GEOMETRY_SHADER;
        case Stage::Compute:
            return GL_COMPUTE_SHADER;
    }
    // 0 is no GL shader type, so glCreateShaderProgramv returns no program for it and MakeShader
    // answers InvalidArg.
    return 0;
}

// Names the macro that Prelude defines as 1, by which a GLSL source can tell the stage it is being
// compiled for.
const char* StageMacro(Stage s) {
    switch (s) {
        case Stage::Vertex:
            return "QV_STAGE_VERTEX";
        case Stage::Pixel:
            return "QV_STAGE_PIXEL";
        case Stage::Geometry:
            return "QV_STAGE_GEOMETRY";
        case Stage::Compute:
            return "QV_STAGE_COMPUTE";
    }
    return "QV_STAGE_UNKNOWN";
}

// Prelude leaves the QV_UAV macros undefined for the other stages, and CheckBindings refuses
// images there however they were bound.
bool HasUavs(Stage s) { return s == Stage::Pixel || s == Stage::Compute; }

// "#version", then the macros that turn the engine's slots into the stage's GL
// binding points, then a #line so that messages count the blob's lines.
std::string Prelude(const GlBindings& b, Stage stage, uint32_t version) {
    // n is both the length so far and the place where the next piece is written, so the buffer
    // must hold the whole prelude. Macros added below have to fit in it as well.
    char text[2048];
    // Each macro adds the stage's base to a slot. With 14 constant buffers per stage, the stage of
    // value 1 gets a QV_CB base of 14, so QV_CB(2) is binding 16. GLSL wants #version ahead of all
    // other code, so the blob's source must not bring its own.
    int n = std::snprintf(text, sizeof text,
                          "#version %u core\n"
                          "#define %s 1\n"
                          "#define QV_CB(n) (%u + (n))\n"
                          "#define QV_SRV(n) (%u + (n))\n"
                          "#define QV_SRV_BUFFER(n) (%u + (n))\n",
                          version, StageMacro(stage), b.ConstantBuffer(stage, 0), b.TextureUnit(stage, 0),
                          b.SrvStorage(stage, 0));
    // Image units and storage-buffer bindings are numbered separately in GL, so both macros can
    // share one base.
    if (HasUavs(stage))
        n += std::snprintf(text + n, sizeof text - size_t(n),
                           "#define QV_UAV(n) (%u + (n))\n"
                           "#define QV_UAV_BUFFER(n) (%u + (n))\n",
                           b.ImageUnit(stage, 0), b.UavStorage(stage, 0));
    if (stage == Stage::Vertex) {
        // The order must match kVertexSemantics, because the loop pairs the two by index.
        // Otherwise a macro would carry the location of another semantic.
        static const char* const kMacros[] = {"POSITION",     "NORMAL", "TANGENT", "BLENDWEIGHT",
                                              "BLENDINDICES", "COLOR",  "TEXCOORD"};
        for (uint32_t i = 0; i < kVertexSemanticCount; ++i)
            n += std::snprintf(text + n, sizeof text - size_t(n), "#define QV_IN_%s(i) (%d + (i))\n",
                               kMacros[i], VertexInputLocation(kVertexSemantics[i].name, 0));
    }
    std::snprintf(text + n, sizeof text - size_t(n), "#line 1\n");
    return text;
}

bool IsSamplerType(GLint t) {
    return (t >= 0x8B5D && t <= 0x8B64) || (t >= 0x8DC0 && t <= 0x8DD8) || (t >= 0x900C && t <= 0x900F) ||
           (t >= 0x9108 && t <= 0x910D);
}
bool IsImageType(GLint t) { return t >= 0x904C && t <= 0x906C; }

// MakeShader fills integerInputs from this answer, and MakeInputLayout compares those bits with
// the integer flag of the vertex format.
bool IsIntegerType(GLint t) {
    switch (t) {
        case GL_INT:
        case GL_INT_VEC2:
        case GL_INT_VEC3:
        case GL_INT_VEC4:
        case GL_UNSIGNED_INT:
        case GL_UNSIGNED_INT_VEC2:
        case GL_UNSIGNED_INT_VEC3:
        case GL_UNSIGNED_INT_VEC4:
            return true;
        default:
            return false;
    }
}

// Locations a vertex input of this type takes (matrices take one per column).
GLint LocationsOf(GLint t) {
    switch (t) {
        case GL_FLOAT_MAT2:
        case GL_DOUBLE_MAT2:
            return 2;
        case GL_FLOAT_MAT3:
        case GL_DOUBLE_MAT3:
            return 3;
        case GL_FLOAT_MAT4:
        case GL_DOUBLE_MAT4:
            return 4;
        default:
            return 1;
    }
}

// Used for messages only; a name longer than 255 characters is cut to fit.
std::string ResourceName(GLuint program, GLenum interface, GLuint index) {
    char name[256] = {};
    glGetProgramResourceName(program, interface, index, sizeof name, nullptr, name);
    return name;
}

// Turns a location back into a semantic name for messages. Semantics take runs of locations in
// table order: if the first had 1 index and the second 2, location 2 would be the second one's
// name followed by 1.
std::string SemanticOf(uint32_t location) {
    uint32_t base = 0;
    for (const VertexSemantic& s : kVertexSemantics) {
        if (location < base + s.indexCount) return std::string(s.name) + std::to_string(location - base);
        base += s.indexCount;
    }
    return "location " + std::to_string(location);
}

// Every binding the program uses must lie in its stage's range.
bool CheckBindings(const GlBindings& b, GLuint program, Stage stage, std::string* why) {
    // Asks the linked program, not the source text, so a binding written as a plain number is
    // checked like one made by a macro. Only active resources are listed, so declarations the
    // linker dropped are not judged. The first binding out of range ends the check, with its
    // description in *why.
    const SlotLimits& l = b.limits;
    // The upper end is exclusive: base 16 with count 8 accepts 16 to 23. The -1 that the variables
    // start from lies outside every range.
    auto inRange = [](GLint v, GLuint base, uint32_t count) {
        return v >= GLint(base) && v < GLint(base + count);
    };
    GLint count = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLenum props[] = {GL_TYPE, GL_LOCATION, GL_ARRAY_SIZE, GL_BLOCK_INDEX};
        GLint v[4] = {};
        glGetProgramResourceiv(program, GL_UNIFORM, GLuint(i), 4, props, 4, nullptr, v);
        if (v[3] != -1) continue;  // a block member
        bool sampler = IsSamplerType(v[0]), image = IsImageType(v[0]);
        if (!sampler && !image) {
            *why = "the uniform \"" + ResourceName(program, GL_UNIFORM, GLuint(i)) +
                   "\" lies outside a block (constants go in QV_CB blocks)";
            return false;
        }
        // Each array element has a unit of its own, at consecutive locations: an array of 4 at
        // location 2 is read at 2, 3, 4 and 5.
        for (GLint k = 0; k < v[2]; ++k) {
            GLint unit = -1;
            glGetUniformiv(program, v[1] + k, &unit);
            bool ok = sampler
                          ? inRange(unit, b.TextureUnit(stage, 0), l.shaderResources)
                          : HasUavs(stage) && inRange(unit, b.ImageUnit(stage, 0), l.unorderedAccessViews);
            if (!ok) {
                *why = "\"" + ResourceName(program, GL_UNIFORM, GLuint(i)) + "\" is bound outside the " +
                       StageName(stage) + " stage's " + (sampler ? "QV_SRV" : "QV_UAV") + " slots";
                return false;
            }
        }
    }
    const GLenum prop = GL_BUFFER_BINDING;
    glGetProgramInterfaceiv(program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        GLint binding = -1;
        glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, GLuint(i), 1, &prop, 1, nullptr, &binding);
        if (!inRange(binding, b.ConstantBuffer(stage, 0), l.constantBuffers)) {
            *why = "the block \"" + ResourceName(program, GL_UNIFORM_BLOCK, GLuint(i)) +
                   "\" is bound outside the " + StageName(stage) + " stage's QV_CB slots";
            return false;
        }
    }
    glGetProgramInterfaceiv(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        GLint binding = -1;
        glGetProgramResourceiv(program, GL_SHADER_STORAGE_BLOCK, GLuint(i), 1, &prop, 1, nullptr, &binding);
        // A storage block may stand for a read-only buffer view or an unordered-access buffer, so
        // either range will do. SrvStorage begins above the UAV ranges of both pixel and compute,
        // which keeps the two kinds apart.
        bool ok = inRange(binding, b.SrvStorage(stage, 0), l.shaderResourceBuffers) ||
                  (HasUavs(stage) && inRange(binding, b.UavStorage(stage, 0), l.unorderedAccessViews));
        if (!ok) {
            *why = "the buffer \"" + ResourceName(program, GL_SHADER_STORAGE_BLOCK, GLuint(i)) +
                   "\" is bound outside the " + StageName(stage) +
                   " stage's QV_SRV_BUFFER and QV_UAV_BUFFER slots";
            return false;
        }
    }
    return true;
}

// Logs the GL compiler's text one line at a time and stops after 20. Blank lines are not printed
// but count towards the 20, and an empty log leaves just the heading.
void LogCompileFailure(Stage stage, const std::string& infoLog) {
    Log(LogLevel::Error, "CreateShader: the %s shader does not compile:", StageName(stage));
    size_t start = 0;
    int lines = 0;
    while (start < infoLog.size() && lines < 20) {
        size_t end = infoLog.find('\n', start);
        if (end == std::string::npos) end = infoLog.size();
        if (end > start) Log(LogLevel::Error, "  %s", infoLog.substr(start, end - start).c_str());
        start = end + 1;
        ++lines;
    }
}

}  // namespace

Result GlDevice::MakeShader(Stage stage, const ShaderBlob& blob, const void*, size_t, Shader** shader) {
    std::string why;
    std::string source = Prelude(bindings_, stage, blob.version) + blob.source;
    // Has to stand before the first GL call and last until the final one, which includes deleting
    // the program on the failure paths. Without a context the answer is Fail, since nothing is
    // known about the shader yet.
    Creation scope(this);
    if (!scope.ok()) return Result::Fail;
    const char* text = source.c_str();
    // Compiles and links in one call and makes a separable program. It can return 0, or a program
    // that did not link and holds the compiler's messages in its info log, so both cases are
    // handled below.
    GLuint program = glCreateShaderProgramv(GlStage(stage), 1, &text);
    GLint linked = 0;
    if (program) glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        std::string infoLog;
        if (program) {
            GLint length = 0;
            glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            infoLog.resize(size_t(length > 0 ? length : 1));
            glGetProgramInfoLog(program, GLsizei(infoLog.size()), nullptr, &infoLog[0]);
            glDeleteProgram(program);
        }
        LogCompileFailure(stage, infoLog);
        return Result::InvalidArg;
    }
    if (!CheckBindings(bindings_, program, stage, &why)) {
        glDeleteProgram(program);
        return Refuse("CreateShader", why);
    }
    // Up to here the failure paths delete the program themselves; from now on it belongs to the
    // GlShader.
    auto* out = new GlShader(this, stage);
    out->program = program;
    out->samplers = blob.samplers;
    if (stage == Stage::Vertex) {
        GLint count = 0;
        glGetProgramInterfaceiv(program, GL_PROGRAM_INPUT, GL_ACTIVE_RESOURCES, &count);
        for (GLint i = 0; i < count; ++i) {
            const GLenum props[] = {GL_LOCATION, GL_TYPE, GL_ARRAY_SIZE};
            GLint v[3] = {};
            glGetProgramResourceiv(program, GL_PROGRAM_INPUT, GLuint(i), 3, props, 3, nullptr, v);
            if (v[0] < 0) continue;  // built-ins such as gl_VertexID
            // A mat4 at location 3 takes 4 * 1 = 4 locations and sets bits 3 to 6 of inputMask,
            // which is 0x78.
            GLint n = LocationsOf(v[1]) * (v[2] > 0 ? v[2] : 1);
            for (GLint k = 0; k < n && v[0] + k < GLint(kMaxVertexInputs); ++k) {
                out->inputMask |= 1u << (v[0] + k);
                if (IsIntegerType(v[1])) out->integerInputs |= 1u << (v[0] + k);
            }
        }
    }
    *shader = out;
    return Result::Ok;
}

Result GlDevice::MakeInputLayout(const std::vector<ResolvedElement>& resolved, Shader* vertexShader,
                                 InputLayout** layout) {
    const char* call = "CreateInputLayout";
    // The cast is unchecked, so the caller must pass a shader made by this back end. Its masks are
    // filled in only for the vertex stage. No creation scope is opened, as the layout is plain
    // data and needs no GL call.
    auto* vs = static_cast<GlShader*>(vertexShader);
    auto* out = new GlLayout(this);
    uint32_t fed = 0;
    for (const ResolvedElement& e : resolved) {
        GlVertexFormat vf;
        if (!GlVertexFormatOf(e.format, &vf)) {
            out->Release();
            return Refuse(call, std::string("GL cannot feed a vertex input from ") + FormatName(e.format),
                          Result::Unsupported);
        }
        bool shaderInteger = vs->integerInputs & (1u << e.location);
        // GL leaves the value undefined when an integer input is fed as float or the other way
        // round. R8G8B8A8_UINT is therefore refused for a vec4, while R8G8B8A8_UNORM passes.
        // Elements the shader does not read are not compared.
        if ((vs->inputMask & (1u << e.location)) && shaderInteger != vf.integer) {
            out->Release();
            return Refuse(call, SemanticOf(e.location) + " is " + (shaderInteger ? "an integer" : "a float") +
                                    " input, fed from " + FormatName(e.format));
        }
        GlAttrib& a = out->attribs[e.location];
        a.enabled = true;
        a.integer = vf.integer;
        a.size = vf.size;
        a.type = vf.type;
        a.normalized = vf.normalized;
        a.offset = e.offset;
        a.slot = e.slot;
        fed |= 1u << e.location;
        // GL takes a divisor of 0 to mean per vertex, so a per-instance step rate of 0 is replaced
        // by the largest value. A rate of 3 stays 3.
        out->slotMask |= 1u << e.slot;
        // A per-instance step rate of 0 keeps one element for every instance.
        out->divisors[e.slot] = e.perInstance ? (e.stepRate ? e.stepRate : 0xFFFFFFFFu) : 0;
    }
    // With inputMask 1011 and fed 0011 in binary, 1000 is left, and the message names location 3.
    // Elements the shader does not read are no error.
    uint32_t missing = vs->inputMask & ~fed;
    if (missing) {
        uint32_t loc = 0;
        // Ends because missing has at least one bit set; only the lowest missing input is named.
        while (!(missing & (1u << loc)))
            ++loc;
        out->Release();
        return Refuse(call,
                      "the vertex shader reads " + SemanticOf(loc) + ", which the layout does not feed");
    }
    *layout = out;
    return Result::Ok;
}

}  // namespace gpu
