// The effect cache's creation jobs: a shader made from its byte code once
// that is read, a program linked once its shaders exist, and the preload
// job a preload pack waits on.
#pragma once

#include <cstdint>

#include "gameengine/core/jobs/jobscheduler.h"

class K7EffectCache;
struct K7EffectCacheProgram;
struct K7EffectCacheShader;

class K7EffectCacheCreateShaderJob final : public Job {
public:
    // Takes over `byteCode` (the read's destination, freed with the job).
    K7EffectCacheCreateShaderJob(K7EffectCache* cache, K7EffectCacheProgram* program,
                                 K7EffectCacheShader* shader, const JobPriority& priority,
                                 const JobHandleBase& read, uint8_t* byteCode);
    ~K7EffectCacheCreateShaderJob() override;
    Job* Run(JobWorker* worker) override;

private:
    K7EffectCache* mpCache;
    K7EffectCacheProgram* mpProgram;
    K7EffectCacheShader* mpShader;
    JobHandleBase mRead;
    uint8_t* mpByteCode;
};

class K7EffectCacheCreateProgramJob final : public Job {
public:
    K7EffectCacheCreateProgramJob(K7EffectCache* cache, K7EffectCacheProgram* program,
                                  const JobPriority& priority, const char* name,
                                  const JobHandleBase& shaders);
    Job* Run(JobWorker* worker) override;

private:
    K7EffectCache* mpCache;
    K7EffectCacheProgram* mpProgram;
    const char* mpName;
    JobHandleBase mShaders;
};

class K7EffectCachePreloadJob final : public Job {
public:
    // Specified with no engine user named.
    K7EffectCachePreloadJob(K7EffectCache* cache, K7EffectCacheProgram* program, uint64_t packId);
    Job* Run(JobWorker* worker) override;

private:
    K7EffectCache* mpCache;
    K7EffectCacheProgram* mpProgram;
    uint64_t mPackId;
};
