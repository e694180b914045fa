// The lyrics service client: a flat interface over one worker thread that
// owns the HTTP client and runs every request. The GUI thread starts and
// stops the client, searches by title or by audio checksum (each call blocks,
// still pumping the caller's messages, until the worker is done) and reads
// the result items. Also: the SOAP request bodies, the cutting of a reply
// into result items, and the audio checksum.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Component.h"
#include "base/Handles.h"
#include "lyrics_client/QVDcrypt2.h"

namespace qv {

class TStream;
class TMPEGaudio;

class THttpCli;
class TMemoryStream;
class TReplyStream;
enum class THttpRequest;

// Status of a search: 0..255 result items, or one of these.
using LyricsResult = int;
constexpr LyricsResult LyricsBusy = -1;         // a request is already in flight
constexpr LyricsResult LyricsTimedOut = -2;     // no answer within the time-out on every attempt
constexpr LyricsResult LyricsConnectError = -3; // the HTTP client reported a connection error
constexpr LyricsResult LyricsBadStatus = -4;    // the server answered with a status other than 200
constexpr LyricsResult LyricsNotStarted = -5;   // the client is not running
constexpr LyricsResult LyricsRefused = -6;      // missing title, bad checksum, or already busy

constexpr int LyricsMaxResults = 255;
constexpr unsigned LyricsDefaultTimeout = 5000;  // ms per attempt
constexpr unsigned LyricsMinTimeout = 1000;
constexpr unsigned LyricsMaxTimeout = 15000;
constexpr int LyricsDefaultRetries = 1;
constexpr int LyricsMaxRetries = 10;

// The audio checksum covers this many bytes from the audio-data offset.
constexpr int64_t LyricsChecksumLength = 0x28000;

// The worker's request message, posted to its thread queue (no window).
// wParam 0: search by title and artist, 1: by checksum; lParam 1: the
// checksum is given.
constexpr UINT WM_LYRICS_REQUEST = WM_USER + 1;

// Default address of the lyrics service (the local service's run command
// listens there) when the settings name no host.
extern const wchar_t* const LyricsDefaultHost;

// One result item: where it stands in the reply (1-based character
// positions of its begin and end tags) and its fields. The lyric itself is
// cut from the reply when asked for.
struct TGasaBlock {
    int ItemStart = 0;
    int ItemEndTag = 0;
    std::wstring Album;
    std::wstring Artist;
    std::wstring Title;
    std::wstring RegisterName;
};

// The public view of one result; the texts stay valid until the next
// request or until the client stops. nil pointers: no such result.
struct TLyricsInfo {
    const wchar_t* Album = nullptr;
    const wchar_t* Artist = nullptr;
    const wchar_t* Title = nullptr;
    const wchar_t* RegisterName = nullptr;
};

struct TLyricsMp3Info {
    uint8_t Valid = 0;               // 1: a valid MP3 file
    const wchar_t* Artist = nullptr; // nil when the file has no such tag value
    const wchar_t* Title = nullptr;
    uint32_t BitRate = 0;            // kbit/s
    double Duration = 0;             // seconds
    int64_t FirstFrameOffset = 0;    // the MP3 audio-data offset
};

// The client object: one exists while the client runs. It lives in the
// worker thread, which owns its HTTP client; the GUI thread only writes the
// query fields while no request is in flight and reads the results after one.
class TLyricsSearch : public TObject {
public:
    explicit TLyricsSearch(TObject* AOwner = nullptr);
    ~TLyricsSearch() override;

    std::unique_ptr<THttpCli> HttpCli;
    uint8_t IsChecksumQuery = 0;
    std::string MacAddress;
    std::wstring Reply;
    std::vector<TGasaBlock> Results;
    std::atomic<int> BusyCount{0};
    DWORD ThreadId = 0;
    HANDLE ThreadHandle = nullptr;  // owned by the entry points (GUI thread)
    std::wstring QueryFileName;
    std::wstring QueryArtist, QueryTitle;
    std::wstring Mp3Artist, Mp3Title;
    std::string QueryChecksum;
    std::atomic<int> Result{0};
    std::atomic<unsigned> Timeout{LyricsDefaultTimeout};
    std::atomic<int> Retries{LyricsDefaultRetries};
    std::atomic<uint8_t> Done{0};
    TLyricsInfo InfoPointers;
    std::wstring LyricText;
    // Set with Done, so that a waiter wakes at once rather than at its next
    // poll.
    UniqueKernelHandle DoneEvent;

    // Worker thread: the message loop, until a quit message.
    void Run();

private:
    void BuildAndPostRequest(int method, bool checksumGiven);
    void FailRequest();
    enum class TAttemptEnd { aeHandled, aeTimedOut, aeTooLarge };
    TAttemptEnd RunAttempt(unsigned timeout);
    void CancelAttempt();
    void ReleaseStreams();
    void RequestDone(TObject* Sender, THttpRequest RqType, WORD ErrCode);
    void Pump(ULONGLONG deadline);
    void WaitAndPump(ULONGLONG deadline);
    bool ReplyTooLarge() const;
    void Finish(LyricsResult result);

    std::unique_ptr<TMemoryStream> FSendBody;
    std::unique_ptr<TReplyStream> FRcvdBody;
    std::vector<MSG> FDeferred;  // requests met while pumping inside a request
    bool FQuit = false;          // a quit message was met; the loop ends
};

// The running client, or nil (GUI thread).
TLyricsSearch* LyricsSearchClient();
// True while a search entry point waits for its request: the messages the
// calling thread handles meanwhile come from the wait's own pump.
bool LyricsWaiting();

// ---------------------------------------------------------------------------
// Flat entry points (GUI thread).

bool LyricsStart();
void LyricsStop();
void LyricsSetTimeout(unsigned ms);
void LyricsSetRetries(int count);
LyricsResult LyricsSearchByTitle(const wchar_t* artist, const wchar_t* title);
LyricsResult LyricsSearchByChecksum(const char* checksum);
LyricsResult LyricsGetResult();
void LyricsGetInfo(TLyricsInfo& info, int index);
const wchar_t* LyricsGetLyric(int index);
void LyricsMakeChecksum(std::string& checksum, const wchar_t* fileName, int64_t offset);
void LyricsGetMp3Info(TLyricsMp3Info& info, const wchar_t* fileName);
// The artist and title LyricsGetMp3Info reports, from a file already read:
// ID3v2's values, and ID3v1's where ID3v2 has none.
void Mp3ArtistTitle(const TMPEGaudio& mpeg, std::wstring& artist, std::wstring& title);

// The service's host[:port]: the one set by LyricsSetHost, else the settings
// key LYRICS_HOST of Quenvarel2.INI beside the program, else the default.
std::wstring LyricsServiceHost();
// Overrides the host (tests, or a caller that knows better); empty: back to
// the settings.
void LyricsSetHost(const std::wstring& host);
// The settings key's value, empty when it is absent.
std::wstring ReadLyricsHostSetting(const std::wstring& iniFile);

// ---------------------------------------------------------------------------
// Requests and replies.

// "&", "<" and ">" as XML entities; everything else as it stands.
std::wstring XmlEscape(const std::wstring& text);
// The GetResembleLyric2 body: title and artist XML-escaped, as UTF-8.
std::string BuildResembleLyricRequest(const std::wstring& title, const std::wstring& artist);
// The GetLyric5 body with a 32-digit checksum and a 12-digit adapter address.
std::string BuildLyricRequest(const std::string& checksum, const std::string& macAddress);
// Cuts a reply into result items. Returns the number of items; when the reply
// holds no item at all, results is left as it was and 0 is returned.
int ParseLyricsReply(const std::wstring& reply, bool isChecksumQuery, std::vector<TGasaBlock>& results);
// The lyric of one item cut from the reply; false when it has none.
bool CutLyricText(const std::wstring& reply, const TGasaBlock& item, std::wstring& lyric);

// ---------------------------------------------------------------------------
// Audio checksum.

// 32 upper-case hexadecimal digits: MD5 of 163,840 bytes from offset (zeros
// past the end of a short file). Empty when the file cannot be opened or the
// offset is not inside the file.
void MakeFileChecksum(const std::wstring& fileName, std::string& checksum, int64_t offset);
// The same from a stream over a file already open (read for its tags just
// before).
void MakeFileChecksum(TStream& file, std::string& checksum, int64_t offset);
// The checksum of an MP3 file from its first audio frame; empty when it is
// not a valid MP3 file.
void MakeMp3Checksum(const std::wstring& fileName, std::string& checksum);

} // namespace qv
