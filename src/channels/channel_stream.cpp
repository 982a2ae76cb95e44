// Building and releasing the channel records.
#include "channel_stream.h"

#include <cstring>
#include <iostream>

#include "platform.h"

// Records in this list are freed, each with its pattern, by releaseChannelStreams.
std::vector<ChannelStream*> channelStreams;

// The pattern holds kSampleLength samples of `width` bytes. Input records get one too but never
// fill it.
ChannelStream::ChannelStream(uint32_t channelIndex, bool input, uint32_t width)
    : channel(channelIndex),
      played(false),
      isInput(input),
      peakMagnitude(0),
      peakPosition(-1),
      pattern(new uint8_t[static_cast<size_t>(width) * kSampleLength]),
      patternPos(0),
      patternSize(width * kSampleLength),
      bytesPerSample(width),
      captureFile(nullptr),
      outOfMemory(false),
      bytesDelivered(0),
      bytesAccepted(0) {
    std::cout << "Sample length " << kSampleLength << ", bytes per sample " << bytesPerSample << std::endl;

    if (isInput) {
        // A failed open leaves captureFile null, and the capture callback then accepts its data
        // without writing it.
        captureFile = openFileForWriting(capturePath(channel).c_str());
        if (captureFile != nullptr) {
            // Fewer, larger writes from inside the capture callback.
            std::setvbuf(captureFile, nullptr, _IOFBF, size_t{1} << 16);
            std::cout << "Opened output file for output channel " << channel << std::endl;
        } else {
            std::cout << "Could  not open output file for output channel " << channel << std::endl;
        }
        return;
    }

    std::cout << "Bytes per sample" << bytesPerSample << std::endl;
    // The largest positive sample of this width, least significant byte
    // first, then silence.
    std::memset(pattern, 0xFF, bytesPerSample - 1);
    // For width 2 the first sample is FF 7F, which is 32767. For width 3 it is FF FF 7F. The rest
    // of the pattern is zero.
    pattern[bytesPerSample - 1] = 0x7F;
    std::memset(pattern + bytesPerSample, 0x00, patternSize - bytesPerSample);
}

void releaseChannelStreams() {
    for (ChannelStream* stream : channelStreams) {
        delete[] stream->pattern;
        // samples.size() is how many values were kept before the first failed allocation stopped
        // the list.
        if (stream->isInput && stream->outOfMemory)
            std::cout << "Recorded values for input channel " << stream->channel << " end at sample "
                      << stream->samples.size() << ": out of memory" << std::endl;
        // Closing flushes the full buffer set up in the constructor, so its result counts toward
        // whether the file is complete.
        if (stream->isInput && stream->captureFile != nullptr) {
            // The buffered tail reaches the disk only now.
            const bool closed = std::fclose(stream->captureFile) == 0;
            // The file is incomplete when the close fails or when fwrite took fewer bytes over the
            // run than the callback was given.
            if (!closed || stream->bytesAccepted != stream->bytesDelivered)
                std::cout << "Capture file for input channel " << stream->channel << " is incomplete" << std::endl;
        }
        delete stream;  // with it the storage of its samples
    }
}
