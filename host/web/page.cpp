/*
 * Carries calls from C++ into the page's script and answers back. The EM_JS bodies run as
 * JavaScript, where a pointer is a byte offset into the module's heap, and the zdemo functions at
 * the end wrap them in C++ types. Pixels and samples cross as views of that heap, text as UTF-8,
 * and key presses and the start gesture are polled for, since the page does not call into the
 * program.
 */
#include "host/web/page.h"

#include <emscripten.h>

#include <cstdlib>

// The page's side of each call, in its script's object zdemoPage.
EM_JS(void, zdemo_page_present, (const std::uint8_t* rgba, int width, int height, double refresh, int text), {
    zdemoPage.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, refresh, text != 0);
});
// An empty problem text means that the sound runs. stringToUTF8 writes at most `size` bytes with
// the closing zero, so a longer reason is cut short.
EM_JS(int, zdemo_page_audio_running, (char* reason, int size), {
    const why = zdemoPage.audioProblem();
    stringToUTF8(why, reason, size);
    return why === "" ? 1 : 0;
});
EM_JS(void, zdemo_page_audio_play, (int on), { zdemoPage.audioPlay(on != 0); });
// HEAP16 is indexed by 16-bit samples, hence the shift of the byte address; 256 frames are 512
// samples. The view lies over the caller's buffer, which Feed_Audio fills again for its next
// piece.
EM_JS(void, zdemo_page_audio_push, (const std::int16_t* stereo, int frames), {
    zdemoPage.audioPush(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2));
});
EM_JS(int, zdemo_page_audio_queued, (), { return zdemoPage.audioQueued(); });
EM_JS(double, zdemo_page_audio_played, (), { return zdemoPage.samples; });
EM_JS(void, zdemo_page_audio_clear, (), { zdemoPage.audioClear(); });
EM_JS(void, zdemo_page_note, (const char* line), { zdemoPage.note(UTF8ToString(line)); });
// Takes the oldest waiting key off the page's list. With none waiting it returns 0 and leaves both
// outputs as they were.
EM_JS(int, zdemo_page_next_key, (int* scancode, int* modifiers), {
    const key = zdemoPage.keys.shift();
    if (key === undefined) return 0;
    HEAP32[scancode >> 2] = key[0];
    HEAP32[modifiers >> 2] = key[1];
    return 1;
});
// The text is in memory from malloc, which the caller has to free; the size has one byte more for
// the closing zero.
EM_JS(char*, zdemo_page_query, (), {
    const text = location.search.substring(1);
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
});
EM_JS(void, zdemo_page_show_usage, (const char* error, const char* usage), {
    zdemoPage.showUsage(UTF8ToString(error), UTF8ToString(usage));
});
EM_JS(void, zdemo_page_show_start, (), { zdemoPage.showStart(); });
// Hands over a start once: startedAt goes back to null, so the next call returns 0 until the page
// sets it again.
EM_JS(int, zdemo_page_started, (double* at), {
    if (zdemoPage.startedAt === null) return 0;
    HEAPF64[at >> 3] = zdemoPage.startedAt;
    zdemoPage.runStartedAt = zdemoPage.startedAt;
    zdemoPage.startedAt = null;
    return 1;
});
EM_JS(void, zdemo_page_show_ended, (), { zdemoPage.showEnded(); });
EM_JS(int, zdemo_page_play_again, (), { return zdemoPage.againAsked ? 1 : 0; });

namespace zdemo {

void Page_Present(const std::uint8_t* rgba, int width, int height, double refresh, int text) {
    zdemo_page_present(rgba, width, height, refresh, text);
}
bool Page_Audio_Running(char* reason, int size) { return zdemo_page_audio_running(reason, size) != 0; }
void Page_Audio_Play(int on) { zdemo_page_audio_play(on); }
void Page_Audio_Push(const std::int16_t* stereo, int frames) { zdemo_page_audio_push(stereo, frames); }
int Page_Audio_Queued() { return zdemo_page_audio_queued(); }
double Page_Audio_Played() { return zdemo_page_audio_played(); }
void Page_Audio_Clear() { zdemo_page_audio_clear(); }
void Page_Note(const char* line) { zdemo_page_note(line); }
bool Page_Next_Key(int* scancode, int* modifiers) { return zdemo_page_next_key(scancode, modifiers) != 0; }
// Copies the text before freeing the script's buffer.
std::string Page_Query() {
    char* text = zdemo_page_query();
    std::string query = text ? text : "";
    std::free(text);
    return query;
}
void Page_Show_Usage(const char* error, const char* usage) { zdemo_page_show_usage(error, usage); }
void Page_Show_Start() { zdemo_page_show_start(); }
bool Page_Started(double* at_ms) { return zdemo_page_started(at_ms) != 0; }
void Page_Show_Ended() { zdemo_page_show_ended(); }
bool Page_Play_Again() { return zdemo_page_play_again() != 0; }

}  // namespace zdemo
