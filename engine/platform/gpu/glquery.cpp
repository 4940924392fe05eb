// GPU layer, GL back end: the uniform-block layout query of tests.
#include "platform/gpu/glquery.h"

#include "platform/gpu/globjects.h"

namespace gpu {

// The vector is cleared only after the checks, so a false answer leaves it untouched.
bool GetUniformBlockMemberOffsets(Shader* shader, std::vector<std::pair<std::string, int32_t>>* offsets) {
    auto* gl = dynamic_cast<GlShader*>(shader);
    if (!gl || !gl->program || !offsets) return false;
    offsets->clear();
    GLint count = 0;
    glGetProgramInterfaceiv(gl->program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLenum props[] = {GL_BLOCK_INDEX, GL_OFFSET, GL_NAME_LENGTH};
        GLint v[3] = {-1, -1, 0};
        glGetProgramResourceiv(gl->program, GL_UNIFORM, GLuint(i), 3, props, 3, nullptr, v);
        // Samplers and images, for instance, report block index -1.
        if (v[0] < 0 || v[2] <= 0) continue;  // not in a block
        std::string name(size_t(v[2]), '\0');
        glGetProgramResourceName(gl->program, GL_UNIFORM, GLuint(i), v[2], nullptr, &name[0]);
        // GL_NAME_LENGTH counts the closing null: a five-letter name arrives as six characters and
        // is cut back to five here.
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
        offsets->emplace_back(name, v[1]);
    }
    return true;
}

}  // namespace gpu
