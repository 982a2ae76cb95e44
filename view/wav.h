// Each input as a WAV file: mono PCM at the capture's own width, written
// sample by sample to a temporary file beside the final name and moved
// into place only once it is whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files.h"
#include "sink.h"

// The WAV file of an input beside the page: the report's name without .txt,
// " input N.wav".
std::string wavPathFor(const std::string& pagePath, const std::string& reportPath, int input);

struct WavWriter {
    std::string path;       // where it goes once whole
    std::string temporary;  // where it is written meanwhile
    std::FILE* file = nullptr;
    int input = 0;
    int bytes = 2;          // per sample: 2, 3 or 4
    uint32_t rate = 0;
    uint64_t samples = 0;
    bool failed = false;    // a write went wrong; the reason is given at the end
    FileError error;        // why the first write that went wrong did
    std::vector<unsigned char> buffer;  // what is not yet written: its first `used` bytes
    size_t used = 0;
};

// Starts the file with room for its header.
bool startWav(WavWriter& wav, const std::string& path, int input, int bytes, uint32_t rate, std::string& error);

// Adds a sample, given sign-extended from its width.
// Notes the first write that went wrong, with its reason, taken before any
// later call can change it.
inline void noteWavFailure(WavWriter& wav) {
    if (wav.failed) return;
    wav.failed = true;
    wav.error = lastFileError();
}

inline void addWavSample(WavWriter& wav, int32_t sample) {
    const auto value = static_cast<uint32_t>(sample);
    unsigned char* at = wav.buffer.data() + wav.used;
    for (int k = 0; k < wav.bytes; ++k) at[k] = static_cast<unsigned char>(value >> (8 * k));
    wav.used += static_cast<size_t>(wav.bytes);
    ++wav.samples;
    if (wav.used + 4 > wav.buffer.size()) {
        if (!wav.failed) {
            clearFileError();
            if (std::fwrite(wav.buffer.data(), 1, wav.used, wav.file) != wav.used) noteWavFailure(wav);
        }
        wav.used = 0;
    }
}

// Writes the header now that the length is known and closes the file,
// which stays temporary. Fails, removing it, with the reason: also for a
// WAV that is not open, never started or already discarded.
bool finishWav(WavWriter& wav, std::string& error);

// Removes the temporary file of a WAV not to be kept.
void discardWav(WavWriter& wav);

// The header of a WAV of `samples` samples of `bytes` bytes each: plain PCM
// at 16 bits, WAVE_FORMAT_EXTENSIBLE above, as the format asks of widths
// over 16 bits.
std::string wavHeader(int bytes, uint32_t rate, uint64_t samples);

// Moves each finished WAV file into place. Fails, with the reason, at the
// first that cannot be; those already in place are removed again and the
// rest discarded, so that none is left.
bool placeWavs(std::vector<WavWriter>& wavs, std::string& error);

void discardWavs(std::vector<WavWriter>& wavs);

// Removes the WAV files placeWavs put in place.
void removePlacedWavs(const std::vector<WavWriter>& wavs);

// The WAV files of one report's inputs, written as its samples are read:
// beside `besidePath`, named after the report. Once the reading ends whole
// they are finished under their temporary names, for the caller to place
// (placeWavs) or discard.
struct WavFiles {
    std::string besidePath;
    std::string reportPath;
    std::vector<WavWriter> wavs;
};

// The sink that writes them, for the measurement to hand the samples to.
SampleSink wavSink(WavFiles& files);
