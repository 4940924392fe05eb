// physicsfixture: writes the physics data of one static box as Bullet
// serializes a world built in double precision, so that the scene tests can
// check that the engine's single-precision importer reads such data.
//
// usage: physicsfixture OUTPUT_FILE
#include <btBulletCollisionCommon.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: physicsfixture OUTPUT_FILE\n");
        return 2;
    }
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    // A box of half extent 1 centred 6 units along +z.
    btBoxShape shape(btVector3(1, 1, 1));
    btCollisionObject body;
    body.setCollisionShape(&shape);
    btTransform placed;
    placed.setIdentity();
    placed.setOrigin(btVector3(0, 0, 6));
    body.setWorldTransform(placed);
    world.addCollisionObject(&body);
    btDefaultSerializer serializer;
    world.serialize(&serializer);
    world.removeCollisionObject(&body);
    const char* temporary_suffix = ".tmp";
    char temporary[4096];
    if (std::snprintf(temporary, sizeof(temporary), "%s%s", argv[1], temporary_suffix) >=
        int(sizeof(temporary))) {
        std::fprintf(stderr, "physicsfixture: path too long\n");
        return 1;
    }
    std::FILE* out = std::fopen(temporary, "wb");
    if (!out) {
        std::fprintf(stderr, "physicsfixture: cannot write %s\n", temporary);
        return 1;
    }
    const size_t size = size_t(serializer.getCurrentBufferSize());
    const bool written = std::fwrite(serializer.getBufferPointer(), 1, size, out) == size;
    if (std::fclose(out) != 0 || !written || std::rename(temporary, argv[1]) != 0) {
        std::fprintf(stderr, "physicsfixture: cannot write %s\n", argv[1]);
        std::remove(temporary);
        return 1;
    }
    return 0;
}
