// Any bytes parse; saving twice gives the same text as saving once; the
// loaded values stay in their ranges; a save merges no lines, ends every line
// with CR LF and leaves no other carriage return or line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/config_text.h"
#include "settings/config_values.h"

namespace {

// Every carriage return is followed by a line feed and every line feed preceded by one.
bool OnlyCrLfLineEnds(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return text.empty() || text.back() == '\n';
}

// Line feeds, CR LF pairs and lone carriage returns, each one line end.
std::size_t CountLineEnds(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnholt;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    GameConfig config = ParseConfigText(bytes);
    if (config.size() < CountLineEnds(bytes)) std::abort();  // two lines became one

    GameSettings settings;
    ReadGameSettings(config, settings);
    if (settings.musicVolume < 0.0f || settings.musicVolume > 1.0f) std::abort();
    if (settings.voiceVolume < 0 || settings.voiceVolume > kMaxVoiceVolume) std::abort();
    if (settings.gamma < 0 || settings.gamma > kMaxGamma) std::abort();
    if (settings.visibility < 0 || settings.visibility > kMaxVisibility) std::abort();
    if (settings.shadowLevel < 0 || settings.shadowLevel > kMaxShadowLevel) std::abort();

    WriteGameSettings(settings, config);
    const std::string once = SerializeConfigText(config);
    GameConfig reread = ParseConfigText(once);
    GameSettings again;
    ReadGameSettings(reread, again);
    WriteGameSettings(again, reread);
    if (SerializeConfigText(reread) != once) std::abort();

    std::string merged;
    const ConfigSaveStatus status = MergeGameSettings(bytes, settings, merged);
    if (status == ConfigSaveStatus::kSaved && (merged != once || !OnlyCrLfLineEnds(merged))) std::abort();
    return 0;
}
