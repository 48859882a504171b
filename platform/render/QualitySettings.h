#pragma once

namespace engine {

// Quality values the engine keeps process-wide.
class QualitySettings {
public:
    // Milliseconds per frame the engine spends uploading textures loaded in
    // the background: 1 to 33, values outside are clamped, as the engine does.
    static int asyncUploadTimeSlice() { return timeSlice_; }
    static void SetAsyncUploadTimeSlice(int milliseconds);
    // Megabytes of the upload ring buffer: 2 to 2047, clamped.
    static int asyncUploadBufferSize() { return bufferSize_; }
    static void SetAsyncUploadBufferSize(int megabytes);
    static inline bool asyncUploadPersistentBuffer = true;
    static void Reset();

private:
    static inline int timeSlice_ = 2;
    static inline int bufferSize_ = 16;
};

}  // namespace engine
