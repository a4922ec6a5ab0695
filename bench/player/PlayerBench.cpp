// The preview's response: from Play to the first buffer reaching the sink ("first_buffer",
// the manual time, and "first_play" when that buffer is played), and Stop while a song
// plays ("stop_ms"). The sink is "fakesink sync=true", which keeps real time like a sound
// card. "create_ms" is the first player of the process (what a device's arrival waits
// for); "cold_ms" is the first Play of the process, half a second after the player was
// created, as a user's first click comes after the list appears.
#include "PlayerTestSupport.h"
#include "bshelper.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <gst/gst.h>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

std::atomic<qint64> PrerollAt{0};
std::atomic<qint64> RenderAt{0};

qint64 Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count();
}

gboolean Noted(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
    auto* at = static_cast<std::atomic<qint64>*>(data);
    qint64 none = 0;
    at->compare_exchange_strong(none, Now());
    return TRUE;
}

// Hooks the fake sink's two hand-over signals, for every fake sink in the process.
void WatchFakeSinks() {
    static bool done = false;
    if (done) return;
    done = true;
    gst_init(nullptr, nullptr);
    GstElement* probe = gst_element_factory_make("fakesink", nullptr);
    const GType type = G_OBJECT_TYPE(probe);
    g_signal_add_emission_hook(g_signal_lookup("preroll-handoff", type), 0, Noted, &PrerollAt, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("handoff", type), 0, Noted, &RenderAt, nullptr);
    gst_object_unref(probe);
}

bool WaitUntil(const std::atomic<qint64>& at) {
    const auto limit = TClock::now() + std::chrono::seconds(10);
    while (at == 0 && TClock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return at != 0;
}

double ColdMs = -1;
double CreateMs = -1;

void PlayAndStop(benchmark::State& state, TToneFormat format) {
    UseSharedGstRegistry();
    qputenv("QUENLOR_AUDIO_SINK", "fakesink sync=true signal-handoffs=true");
    QTemporaryDir dir;
    QString error;
    const QString song = MakeTone(dir.path(), format, 5, 440, &error);
    if (song.isEmpty()) {
        state.SkipWithError(error.toLocal8Bit().constData());
        return;
    }
    QObject window;
    const qint64 creating = Now();
    TBsPodPlayer player(&window, true);
    if (CreateMs < 0) {
        CreateMs = double(Now() - creating) / 1e6;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (player.Status() != 0) {
        state.SkipWithError("the player did not start");
        return;
    }
    WatchFakeSinks();
    double firstPlay = 0;
    double stop = 0;
    double stopMax = 0;
    for (auto _ : state) {
        PrerollAt = 0;
        RenderAt = 0;
        const qint64 start = Now();
        if (!player.Play(song) || !WaitUntil(PrerollAt) || !WaitUntil(RenderAt)) {
            state.SkipWithError("no buffer reached the sink");
            return;
        }
        state.SetIterationTime(double(PrerollAt - start) / 1e9);
        const double played = double(RenderAt - start) / 1e6;
        firstPlay += played;
        if (ColdMs < 0) ColdMs = played;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const qint64 stopStart = Now();
        player.Stop();
        const double stopped = double(Now() - stopStart) / 1e6;
        stop += stopped;
        stopMax = std::max(stopMax, stopped);
        QCoreApplication::processEvents();
    }
    const double n = double(state.iterations());
    state.counters["first_play_ms"] = firstPlay / n;
    state.counters["stop_ms"] = stop / n;
    state.counters["stop_max_ms"] = stopMax;
    state.counters["cold_ms"] = ColdMs;
    state.counters["create_ms"] = CreateMs;
}

void BM_PreviewMp3(benchmark::State& state) {
    PlayAndStop(state, TToneFormat::Mp3);
}
void BM_PreviewAac(benchmark::State& state) {
    PlayAndStop(state, TToneFormat::Aac);
}
void BM_PreviewAlac(benchmark::State& state) {
    PlayAndStop(state, TToneFormat::Alac);
}

BENCHMARK(BM_PreviewMp3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_PreviewAac)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_PreviewAlac)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
