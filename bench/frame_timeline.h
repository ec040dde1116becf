#pragma once
// The timeline of one export: the marks the frame road leaves (planned,
// drawn, submitted, the device's end, read back, fetched) and the run time of
// the software driver's threads sampled meanwhile, summed up as where a
// frame's time goes and how busy the device and the driver's threads are.
#include "platform/os/timeline.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace Bench {

// Samples the run time of the driver's raster threads (and its queue thread)
// every half millisecond from start to stop.
class ThreadSampler {
public:
    ~ThreadSampler() { stop(); }
    void start();
    void stop();

    struct Sample {
        int64_t ns;
        int64_t raster; // summed run time of the raster threads
        int64_t queue;  // the queue thread's
        int64_t rasterWaiting; // summed time the raster threads were runnable but found no processor
    };
    std::vector<Sample> samples;
    int rasterThreads = 0;

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
};

// Prints the summary and a few frames of the road in detail.
void printTimeline(const std::vector<Platform::Timeline::Mark>& marks, const ThreadSampler& sampler);

} // namespace Bench
