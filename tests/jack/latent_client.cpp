// A JACK client for the series test: it delays what comes in at latent:input
// by FRAMES frames to latent:output, and reports those frames in its ports'
// latencies, as a converter in the loop would, so that the ports of a client
// looped through it state a round trip. Runs until SIGTERM or SIGINT, or
// until the server goes; never starts a server. Usage: latent_client FRAMES
#include <jack/jack.h>
#include <pthread.h>
#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

jack_port_t* input = nullptr;
jack_port_t* output = nullptr;
std::vector<float> line;  // the last FRAMES frames of the input, a ring
size_t position = 0;

int process(jack_nframes_t frames, void*) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(input, frames));
    auto* out = static_cast<float*>(jack_port_get_buffer(output, frames));
    for (jack_nframes_t n = 0; n < frames; ++n) {
        const float sample = in[n];  // the input may share the output's buffer
        out[n] = line[position];
        line[position] = sample;
        position = (position + 1) % line.size();
    }
    return 0;
}

// With the server gone there is nothing left to do.
void serverGone(void*) { _exit(0); }

// What feeds the input reaches the output FRAMES later, both ways.
void latency(jack_latency_callback_mode_t mode, void*) {
    jack_latency_range_t range;
    const bool capture = mode == JackCaptureLatency;
    jack_port_get_latency_range(capture ? input : output, mode, &range);
    range.min += static_cast<jack_nframes_t>(line.size());
    range.max += static_cast<jack_nframes_t>(line.size());
    jack_port_set_latency_range(capture ? output : input, mode, &range);
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (frames < 1 || frames > 1 << 20) {
        std::fprintf(stderr, "usage: latent_client FRAMES (1 to 1048576)\n");
        return 2;
    }
    line.assign(static_cast<size_t>(frames), 0.0f);
    // Blocked here, so JACK's threads inherit the mask; sigwait takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    jack_client_t* client = jack_client_open("latent", JackNoStartServer, nullptr);
    if (client == nullptr) {
        std::fprintf(stderr, "latent_client: no JACK server\n");
        return 1;
    }
    input = jack_port_register(client, "input", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    output = jack_port_register(client, "output", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (input == nullptr || output == nullptr || jack_set_process_callback(client, process, nullptr) != 0 ||
        jack_set_latency_callback(client, latency, nullptr) != 0) {
        std::fprintf(stderr, "latent_client: cannot set up the client\n");
        jack_client_close(client);
        return 1;
    }
    jack_on_shutdown(client, serverGone, nullptr);
    if (jack_activate(client) != 0) {
        std::fprintf(stderr, "latent_client: cannot activate the client\n");
        return 1;
    }
    // Closed before the end, so that the server need not find it gone.
    int signal = 0;
    sigwait(&stop, &signal);
    jack_client_close(client);
    return 0;
}
