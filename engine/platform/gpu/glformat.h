// GPU layer, GL back end: how each format is stored, viewed and fed to OpenGL.
#pragma once

#include <epoxy/gl.h>

#include "platform/gpu/format.h"

namespace gpu {

namespace GlCap {
enum : uint32_t {
    Renderable = 0x1,
    Filterable = 0x2,
    Blendable = 0x4,
    Image = 0x8,           // can back an image unit (typed unordered access)
    TextureBuffer = 0x10,  // can type a buffer texture
    S3tc = 0x20,           // needs EXT_texture_compression_s3tc
    Swizzled = 0x40,       // its views carry a component swizzle
};
}

struct GlFormat {
    GLenum internal;        // sized internal format
    GLenum transferFormat;  // pixel transfer format (0 for compressed)
    GLenum transferType;    // pixel transfer type (0 for compressed)
    uint32_t caps;          // GlCap bits
    GLint swizzle[4];       // with GlCap::Swizzled
};

// The GL format of a typed format, or null when GL has none.
const GlFormat* GlFormatOf(Format f);

// The typed format a resource of `format` is stored as: itself when typed; for a
// typeless family the member whose transfers keep bits exact; the family's depth
// format when the resource is bound as a depth-stencil target. UNKNOWN when none.
Format GlStorageFormat(Format format, bool depthBound);

struct GlVertexFormat {
    GLint size;  // components, or GL_BGRA
    GLenum type;
    GLboolean normalized;
    bool integer;
};
// False when the format cannot feed a vertex attribute.
bool GlVertexFormatOf(Format f, GlVertexFormat* out);

}  // namespace gpu
