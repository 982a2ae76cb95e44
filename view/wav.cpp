// The WAV writer: a RIFF header, a fmt chunk, and the samples as they come
// in a data chunk whose length is filled in at the end.
#include "wav.h"

#include "files.h"
#include "utf8_path.h"

namespace {

// The header of an extensible file: RIFF, fmt of 40 bytes, data. A plain
// one has a fmt of 16 bytes.
constexpr size_t kExtensibleHeader = 68;
constexpr size_t kPlainHeader = 44;

// The largest data chunk a RIFF file's 32-bit lengths can describe.
constexpr uint64_t kLargestData = 0xFFFFFFFFull - kExtensibleHeader - 1;

void put16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}

void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

std::string wavPathFor(const std::string& pagePath, const std::string& reportPath, int input) {
    const std::filesystem::path report = pathFromUtf8(reportPath);
    std::filesystem::path name = report.filename();
    if (name.extension() == ".txt") name = name.stem();
    const std::string file = utf8FromPath(name) + " input " + std::to_string(input) + ".wav";
    return utf8FromPath(pathFromUtf8(pagePath).parent_path() / pathFromUtf8(file));
}

std::string wavHeader(int bytes, uint32_t rate, uint64_t samples) {
    const bool extensible = bytes > 2;
    const uint64_t data = samples * static_cast<uint64_t>(bytes);
    const uint64_t pad = data % 2;  // a chunk of odd length is followed by a pad byte
    const size_t header = extensible ? kExtensibleHeader : kPlainHeader;
    const auto blockAlign = static_cast<uint32_t>(bytes);
    std::string out = "RIFF";
    put32(out, static_cast<uint32_t>(header - 8 + data + pad));
    out += "WAVEfmt ";
    put32(out, extensible ? 40 : 16);
    put16(out, extensible ? 0xFFFE : 1);  // WAVE_FORMAT_EXTENSIBLE or WAVE_FORMAT_PCM
    put16(out, 1);                        // mono
    put32(out, rate);
    put32(out, rate * blockAlign);
    put16(out, blockAlign);
    put16(out, 8 * blockAlign);
    if (extensible) {
        put16(out, 22);                // the extension's size
        put16(out, 8 * blockAlign);    // every bit is valid
        put32(out, 0x4);               // SPEAKER_FRONT_CENTER
        // KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00AA00389B71
        static const unsigned char kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.append(reinterpret_cast<const char*>(kPcm), sizeof kPcm);
    }
    out += "data";
    put32(out, static_cast<uint32_t>(data));
    return out;
}

bool startWav(WavWriter& wav, const std::string& path, int input, int bytes, uint32_t rate, std::string& error) {
    wav = WavWriter{};
    wav.path = path;
    wav.input = input;
    wav.bytes = bytes;
    wav.rate = rate;
    // A fresh name beside the final one, then opened again to be written
    // as the samples come.
    if (!writeTemporaryFile(path, "", wav.temporary, error)) return false;
    clearFileError();
    wav.file = openFile(wav.temporary, "wb");
    const std::string room = wavHeader(bytes, rate, 0);
    if (wav.file == nullptr || std::fwrite(room.data(), 1, room.size(), wav.file) != room.size()) {
        error = "cannot write " + path + ": " + fileErrorText(lastFileError());
        discardWav(wav);
        return false;
    }
    wav.buffer.resize(1u << 16);
    return true;
}

bool finishWav(WavWriter& wav, std::string& error) {
    const std::string name = wav.path.empty() ? std::string("a WAV file") : wav.path;
    if (wav.file == nullptr) {
        error = "cannot write " + name + ": it is not open, having failed to start or been discarded";
        discardWav(wav);
        return false;
    }
    if (wav.samples * static_cast<uint64_t>(wav.bytes) > kLargestData) {
        error = "cannot write " + name + ": its " + std::to_string(wav.samples) +
                " samples are more than a WAV file can hold";
        discardWav(wav);
        return false;
    }
    // The buffer always has room for the pad byte of an odd data chunk.
    if (wav.samples * static_cast<uint64_t>(wav.bytes) % 2 == 1) wav.buffer[wav.used++] = 0;
    // Each step's reason is taken as it fails, the codes cleared before it:
    // the calls after it would change them.
    clearFileError();
    if (!wav.failed && wav.used > 0 && std::fwrite(wav.buffer.data(), 1, wav.used, wav.file) != wav.used) noteWavFailure(wav);
    wav.used = 0;
    const std::string header = wavHeader(wav.bytes, wav.rate, wav.samples);
    clearFileError();
    if (!wav.failed &&
        (std::fseek(wav.file, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), wav.file) != header.size()))
        noteWavFailure(wav);
    // Closing writes what stdio still holds: on a full disk, this is where
    // a short file fails.
    clearFileError();
    if (std::fclose(wav.file) != 0) noteWavFailure(wav);
    wav.file = nullptr;
    if (wav.failed) {
        error = "cannot write " + name + ": " + fileErrorText(wav.error);
        discardWav(wav);
        return false;
    }
    return true;
}

void discardWav(WavWriter& wav) {
    if (wav.file != nullptr) std::fclose(wav.file);
    wav.file = nullptr;
    if (!wav.temporary.empty()) removeFileQuietly(wav.temporary);
    wav.temporary.clear();
}

bool placeWavs(std::vector<WavWriter>& wavs, std::string& error) {
    for (size_t k = 0; k < wavs.size(); ++k) {
        if (moveIntoPlace(wavs[k].temporary, wavs[k].path, error)) {
            wavs[k].temporary.clear();
            continue;
        }
        for (size_t placed = 0; placed < k; ++placed) removeFileQuietly(wavs[placed].path);
        discardWavs(wavs);
        return false;
    }
    return true;
}

void discardWavs(std::vector<WavWriter>& wavs) {
    for (WavWriter& wav : wavs) discardWav(wav);
}

void removePlacedWavs(const std::vector<WavWriter>& wavs) {
    for (const WavWriter& wav : wavs)
        if (wav.temporary.empty()) removeFileQuietly(wav.path);
}

namespace {

bool beginWavs(void* user, const std::vector<int>& bytes, uint32_t rate, std::string& error) {
    auto& files = *static_cast<WavFiles*>(user);
    discardWavs(files.wavs);
    files.wavs.assign(bytes.size(), WavWriter{});
    for (size_t k = 0; k < bytes.size(); ++k) {
        const auto input = static_cast<int>(k);
        if (!startWav(files.wavs[k], wavPathFor(files.besidePath, files.reportPath, input), input, bytes[k], rate,
                      error)) {
            discardWavs(files.wavs);
            return false;
        }
    }
    return true;
}

void addWavRow(void* user, const int32_t* samples) {
    auto& files = *static_cast<WavFiles*>(user);
    for (size_t k = 0; k < files.wavs.size(); ++k) addWavSample(files.wavs[k], samples[k]);
}

bool endWavs(void* user, bool whole, std::string& error) {
    auto& files = *static_cast<WavFiles*>(user);
    for (size_t k = 0; whole && k < files.wavs.size(); ++k) whole = finishWav(files.wavs[k], error);
    if (!whole) discardWavs(files.wavs);
    return whole;
}

}  // namespace

SampleSink wavSink(WavFiles& files) {
    SampleSink sink;
    sink.user = &files;
    sink.begin = beginWavs;
    sink.row = addWavRow;
    sink.end = endWavs;
    return sink;
}
