// The flattened affector parameters of an affector group, as the particle
// simulation reads them: one record type per affector kind and the view a
// simulation job takes of a group (its arrays and counts, and the summed
// force). Points, planes and matrices are in world space in the group; a
// local-space bucket works on transformed copies in thread scratch memory.
#pragma once

#include <cstdint>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"

// An attractor: full pull at its position, none at its radius and beyond.
struct ParticleAttractorParams {
    Vector3 mPosition;
    float mInvRadius = 1.0f;  // 1 / max(radius, 1e-6)
    float mStrength = 0.0f;
    float mLifeDrain = 0.0f;
};

// A kill plane (normal x, y, z, distance): a point p is on the kill side when
// normal . p + distance >= 0. Planes of one kill box share a counter.
struct ParticleKillPlaneParams {
    float mPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t mCounterIndex = 0;
};

// A collision plane: a particle collides when it is behind it
// (normal . p + distance >= 0).
struct ParticleCollisionPlaneParams {
    float mPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mRestitution = 1.0f;
    float mLifeLoss = 0.0f;
};

// A collision box, sphere, ellipsoid or cylinder: its matrix (rotation rows,
// translation in the fourth row), its centre, its extents (box half sizes;
// sphere radius in x; cylinder radii x, y and half height z along local Z).
struct ParticleCollisionShapeParams {
    Matrix4 mMatrix;
    Vector3 mPosition;
    Vector3 mExtents;
    float mRestitution = 1.0f;
    float mLifeLoss = 0.0f;
};
using ParticleCollisionBoxParams = ParticleCollisionShapeParams;
using ParticleCollisionSphereParams = ParticleCollisionShapeParams;
using ParticleCollisionCylinderParams = ParticleCollisionShapeParams;

// What a simulation job reads of a group. A pointer is set only when its
// count is not 0; the caller starts from a default view.
struct ParticleAffectorView {
    Vector3 mForce;
    const ParticleAttractorParams* mpAttractors = nullptr;
    const ParticleKillPlaneParams* mpKillPlanes = nullptr;
    const ParticleCollisionPlaneParams* mpCollisionPlanes = nullptr;
    const ParticleCollisionBoxParams* mpBoxes = nullptr;
    const ParticleCollisionSphereParams* mpSpheres = nullptr;
    const ParticleCollisionSphereParams* mpEllipsoids = nullptr;
    const ParticleCollisionCylinderParams* mpCylinders = nullptr;
    const uint32_t* mpKillCounters = nullptr;
    int32_t mAttractorCount = 0;
    int32_t mKillPlaneCount = 0;
    int32_t mCollisionPlaneCount = 0;
    int32_t mBoxCount = 0;
    int32_t mSphereCount = 0;
    int32_t mEllipsoidCount = 0;
    int32_t mCylinderCount = 0;
    int32_t mKillCounterCount = 0;

    bool HasArrays() const {
        return mAttractorCount > 0 || mKillPlaneCount > 0 || mCollisionPlaneCount > 0 || mBoxCount > 0 ||
               mSphereCount > 0 || mEllipsoidCount > 0 || mCylinderCount > 0;
    }
};
