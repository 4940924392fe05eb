// The physics data of one static box of half extent 1 centred at (0, 0, z),
// as Bullet serializes a collision world holding it, in the precision the
// including program is built with.
#pragma once

#include <btBulletCollisionCommon.h>

#include <vector>

inline std::vector<char> SerializedBoxWorld(btScalar z) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btBoxShape shape(btVector3(1, 1, 1));
    btCollisionObject body;
    body.setCollisionShape(&shape);
    btTransform placed;
    placed.setIdentity();
    placed.setOrigin(btVector3(0, 0, z));
    body.setWorldTransform(placed);
    world.addCollisionObject(&body);
    btDefaultSerializer serializer;
    world.serialize(&serializer);
    world.removeCollisionObject(&body);
    const char* bytes = reinterpret_cast<const char*>(serializer.getBufferPointer());
    return std::vector<char>(bytes, bytes + serializer.getCurrentBufferSize());
}
