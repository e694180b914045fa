// THttpCli: the asynchronous HTTP/1.0 and HTTP/1.1 client. It owns one
// control socket, runs entirely from window messages on the thread that
// created it, and reports the end of every request through OnRequestDone,
// exactly once per request, from that thread's message loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Component.h"
#include "base/Exceptions.h"
#include "base/Streams.h"
#include "net/HttpReplyParser.h"
#include "net/TarnwickZylDigestAuth.h"
#include "net/TarnwickZylHttpContCod.h"
#include "net/TarnwickZylNtlmMsgs.h"
#include "net/TarnwickZylWSocket.h"
#include "net/TarnwickZylWndControl.h"

namespace qv {

class EHttpException : public Exception {
public:
    EHttpException(const std::string& Msg, WORD Code) : Exception(Msg), ErrorCode(Code) {}
    WORD ErrorCode;
};

enum class THttpRequest { httpABORT, httpGET, httpPOST, httpPUT, httpHEAD, httpCLOSE };
enum class THttpAuthType { httpAuthNone, httpAuthBasic, httpAuthNtlm, httpAuthDigest };
enum class THttpState {
    httpReady, httpNotConnected, httpConnected, httpDnsLookup, httpDnsLookupDone, httpWaitingHeader,
    httpWaitingBody, httpBodyReceived, httpWaitingProxyConnect, httpClosing, httpAborting
};
enum class THttpCliOption {
    httpoNoBasicAuth, httpoNoNTLMAuth, httpoBandwidthControl, httpoEnableContentCoding, httpoUseQuality,
    httpoNoDigestAuth
};

class THttpCliOptions {
public:
    THttpCliOptions() = default;
    THttpCliOptions(std::initializer_list<THttpCliOption> options) {
        for (auto o : options) Include(o);
    }
    bool Contains(THttpCliOption o) const { return (FBits >> static_cast<unsigned>(o)) & 1u; }
    void Include(THttpCliOption o) { FBits |= 1u << static_cast<unsigned>(o); }
    void Exclude(THttpCliOption o) { FBits &= ~(1u << static_cast<unsigned>(o)); }
    bool operator==(const THttpCliOptions&) const = default;

private:
    unsigned FBits = 0;
};

// Codes that OnRequestDone reports besides the socket's own error codes.
constexpr WORD httperrAborted = 3;               // Abort while busy
constexpr WORD httperrConnectionClosed = 30001;  // the server closed before the reply was complete
constexpr WORD httperrBadStatusLine = 30002;     // the reply does not start with an HTTP/1.x status line
constexpr WORD httperrBadHeader = 30003;         // a header line too long, or too many of them
constexpr WORD httperrBadChunk = 30004;          // malformed chunk framing
constexpr WORD httperrSocketError = 30005;       // the socket failed without an error code of its own
constexpr WORD httperrBadContentLength = 30006;  // content-length values that disagree
constexpr WORD httperrBadContentCoding = 30007;  // a body in a content coding the client cannot undo

using THttpRequestDone = std::function<void(TObject* Sender, THttpRequest RqType, WORD ErrCode)>;
using TDocDataEvent = std::function<void(TObject* Sender, const void* Buffer, int Len)>;
using TBeforeHeaderSendEvent =
    std::function<void(TObject* Sender, const std::wstring& Method, std::vector<std::wstring>& Headers)>;
using TOnCommand = std::function<void(TObject* Sender, std::wstring& S)>;
using TLocationChangeExceeded =
    std::function<void(TObject* Sender, int RelocationCount, bool& AllowMoreRelocations)>;
using TCookieRcvdEvent = std::function<void(TObject* Sender, const std::wstring& Data, bool& Accept)>;
using THttpBeforeAuthEvent = std::function<void(TObject* Sender, THttpAuthType AuthType, bool ProxyAuth,
                                                const std::wstring& AuthHdr, bool& Allow)>;

class THttpCli : public TZylWndControl {
public:
    explicit THttpCli(TObject* AOwner = nullptr);
    ~THttpCli() override;

    // Requests. Each returns at once; OnRequestDone reports the end.
    void GetAsync();
    void PostAsync();
    void PutAsync();
    void HeadAsync();
    // Abandons the current request (accepted in every state); the client
    // closes its connection and returns to httpReady.
    void CloseAsync();
    // Ends the current request at once (ErrCode 3) and returns to httpReady.
    void Abort() override;

    virtual void DoRequestAsync(THttpRequest Rq);
    // Starts a request and pumps messages until the client is ready again;
    // raises EHttpException for a reply status of 400 or more (401 and 407
    // excepted).
    virtual void DoRequestSync(THttpRequest Rq);

    // Settings (published properties)
    std::wstring Name;  // the component's name, used in messages
    std::wstring URL;
    std::wstring LocalAddr = L"0.0.0.0";
    std::wstring Proxy;
    std::wstring ProxyPort = L"80";
    std::wstring Sender;
    std::wstring Agent = L"Mozilla/4.0 (compatible; ZYL)";
    std::wstring Accept = L"image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    std::wstring AcceptLanguage;
    std::wstring Reference;
    std::wstring Connection;
    std::wstring ProxyConnection;
    std::wstring Username, Password;
    std::wstring ProxyUsername, ProxyPassword;
    bool NoCache = false;
    double ModifiedSince = 0;  // days since 1899-12-30; 0: none
    std::wstring Cookie;
    std::wstring ContentTypePost = L"application/x-www-form-urlencoded";
    std::wstring ContentRangeBegin, ContentRangeEnd;
    bool FollowRelocation = true;
    int LocationChangeMaxCount = 5;
    THttpAuthType ServerAuth = THttpAuthType::httpAuthNone;
    THttpAuthType ProxyAuth = THttpAuthType::httpAuthNone;
    int BandwidthLimit = 10000;     // bytes per second
    int BandwidthSampling = 1000;   // milliseconds
    std::wstring SocksServer, SocksLevel, SocksPort, SocksUsercode, SocksPassword;
    TSocksAuthentication SocksAuthentication = TSocksAuthentication::socksNoAuthentication;
    // Not owned. The request body is SendStream from its position to its end.
    TStream* SendStream = nullptr;
    TStream* RcvdStream = nullptr;

    std::wstring RequestVer() const { return FRequestVer; }
    void SetRequestVer(const std::wstring& Value);  // "1.0" or "1.1"
    THttpCliOptions Options();
    void SetOptions(THttpCliOptions Value);
    void SetMultiThreaded(bool Value) override;
    TZylLogger* ZylLogger() const { return FLogger; }
    void SetZylLogger(TZylLogger* Value);

    // Results and state
    THttpState State() const { return FState; }
    int StatusCode() const { return FStatusCode; }
    std::wstring ReasonPhrase() const { return FReasonPhrase; }
    THttpRequest RequestType() const { return FRequestType; }
    const std::vector<std::wstring>& RcvdHeader() const { return FRcvdHeader; }
    int64_t RcvdCount() const { return FRcvdCount; }
    int64_t SentCount() const { return FSentCount; }
    int64_t ContentLength() const { return FContentLength; }
    std::wstring ContentType() const { return FContentType; }
    std::wstring TransferEncoding() const { return FTransferEncoding; }
    std::wstring ContentEncoding() const { return FContentEncoding; }
    std::wstring Location() const { return FLocation; }
    std::wstring DocName() const { return FDocName; }
    std::wstring DnsResult() const { return FDnsResult; }
    std::wstring Hostname() const { return FHostname; }
    std::wstring Port() const { return FPort; }
    std::wstring TargetHost() const { return FTargetHost; }
    std::wstring TargetPort() const { return FTargetPort; }
    std::wstring Protocol() const { return FProtocol; }
    std::wstring Path() const { return FPath; }
    std::wstring ResponseVer() const { return FResponseVer; }
    WORD RequestDoneError() const { return FRequestDoneError; }
    std::wstring AcceptRanges() const { return FAcceptRanges; }
    int LocationChangeCurCount() const { return FLocationChangeCurCount; }
    TWSocket& CtrlSocket() { return *FCtrlSocket; }
    THttpContCodHandler& ContentCodingHandler() { return *FContCodHandler; }

    // Events
    TNotifyEvent OnStateChange;
    TNotifyEvent OnSessionConnected, OnSessionClosed;
    TNotifyEvent OnRequestHeaderBegin, OnRequestHeaderEnd;
    TBeforeHeaderSendEvent OnBeforeHeaderSend;
    TOnCommand OnCommand;
    TNotifyEvent OnHeaderBegin, OnHeaderData, OnHeaderEnd;
    TNotifyEvent OnDocBegin, OnDocEnd;
    TDocDataEvent OnDocData;
    TNotifyEvent OnSendBegin, OnSendEnd;
    TDocDataEvent OnSendData;
    THttpRequestDone OnRequestDone;
    TNotifyEvent OnLocationChange;
    TLocationChangeExceeded OnLocationChangeExceeded;
    TCookieRcvdEvent OnCookie;
    TDataAvailable OnDataPush;
    TNotifyEvent OnDataPush2;
    THttpBeforeAuthEvent OnBeforeAuth;
    TNotifyEvent OnSocketError;
    TNotifyEvent OnTrace;
    TSessionConnected OnSocksConnected;
    TSocksErrorEvent OnSocksError;
    TSocksAuthStateEvent OnSocksAuthState;

    // Window plumbing
    void WndProc(TMessage& Msg) override;
    int MsgHandlersCount() override;
    void AllocateMsgHandlers() override;
    void FreeMsgHandlers() override;
    void ThreadAttach() override;
    void ThreadDetach() override;

protected:
    virtual void DebugLog(TLogOption Level, const std::wstring& Text);
    virtual bool CheckLogOptions(TLogOption Level);
    virtual void CreateSocket();
    virtual void SocketSettings();
    virtual void SendRequest(const std::wstring& Method, const std::wstring& Version);
    virtual void SendCommand(const std::wstring& Cmd);
    virtual void Login();
    virtual void SendFailed();
    virtual void ResetRequest();
    virtual void StartRelocation();
    // The authentication rounds: each moves its scheme's state on and posts
    // the login message (a new round) or, once refused, the request-done one.
    virtual void StartNTLMAuth();
    virtual void StartProxyNTLMAuth();
    virtual void StartDigestAuth();
    virtual void StartProxyDigestAuth();
    virtual void StartBasicAuth();
    virtual void StartProxyBasicAuth();
    virtual void SocketDNSLookupDone(TObject* Sender, WORD ErrCode);
    virtual void SocketSessionClosed(TObject* Sender, WORD ErrCode);
    virtual void SocketSessionConnected(TObject* Sender, WORD ErrCode);
    virtual void SocketDataSent(TObject* Sender, WORD ErrCode);
    virtual void SocketDataAvailable(TObject* Sender, WORD ErrCode);
    virtual void LocationSessionClosed(TObject* Sender, WORD ErrCode);
    virtual void StateChange(THttpState NewState);
    virtual void TriggerStateChange();
    virtual void TriggerCookie(const std::wstring& Data, bool& Accept);
    virtual void TriggerSessionConnected();
    virtual void TriggerSessionClosed();
    virtual void TriggerBeforeHeaderSend(const std::wstring& Method, std::vector<std::wstring>& Headers);
    virtual void TriggerRequestHeaderBegin();
    virtual void TriggerRequestHeaderEnd();
    virtual void TriggerHeaderBegin();
    virtual void TriggerHeaderEnd();
    virtual void TriggerDocBegin();
    virtual void TriggerDocData(const void* Data, int Len);
    virtual void TriggerDocEnd();
    virtual void TriggerSendBegin();
    virtual void TriggerSendData(const void* Data, int Len);
    virtual void TriggerSendEnd();
    virtual void PostRequestDone();
    virtual void PostReady();
    virtual void SetDocName();

private:
    void RequestDone();
    void SetReady();
    void SocketErrorHandler(TObject* Sender);
    // Ends the current request with ErrCode: drops what the reply still
    // sends, closes the connection (a reply gone wrong leaves it unusable)
    // and posts the ready message.
    void FailRequest(WORD ErrCode);
    void ProcessReceived(WORD ErrCode);
    bool HeaderLine(const char* Data, size_t Len, size_t& Consumed);
    void HeaderField(const std::string& Line);
    void EndOfHeader();
    void BeginDocument();
    void BodyData(const char* Data, size_t Len);
    void FinishDocument();
    void DisableBandwidthTimer();
    void BandwidthTimerTick(TObject* Sender);
    void SetRelocationTarget(const std::wstring& Value);
    void RewindStreams();
    bool IsStale(WPARAM Serial) const { return static_cast<uint32_t>(Serial) != FRequestSerial; }
    bool SameConnection() const;
    bool KeepAliveAsked() const;
    bool HoldsStrayBytes();
    bool PrepareContentCoding();
    // Authentication: the first request's set-up, the states after a reply,
    // the choice of a challenge, and the authorization lines.
    void SetUpFirstAuth();
    void AdvanceAuthStates();
    bool StartAuthRound();
    bool PrepareNTLMAuth(bool& FlgClean);
    bool PrepareDigestAuth(bool& FlgClean);
    bool PrepareBasicAuth(bool& FlgClean);
    bool AcceptChallenge(THttpAuthType Type, bool Proxy, const std::wstring& Word,
                         const std::function<bool(const std::wstring&)>& Accept);
    std::wstring AuthorizationLine(bool Proxy, const std::wstring& Method);
    void PostLogin();
    void NtlmRound(bool Proxy);
    void CredentialsRound(THttpAuthType Type, bool Proxy);
    std::wstring KeepAliveValue(const std::wstring& Current) const;

    std::unique_ptr<TWSocket> FCtrlSocket;
    std::unique_ptr<THttpContCodHandler> FContCodHandler;
    std::unique_ptr<TZylTimer> FBandwidthTimer;
    TMemoryStream FReqStream;
    std::vector<char> FReceiveBuffer;
    size_t FReceiveLen = 0;
    std::vector<char> FSendBuffer;
    THttpBodyReader FBodyReader;
    TZylLogger* FLogger = nullptr;

    THttpState FState = THttpState::httpReady;
    THttpRequest FRequestType = THttpRequest::httpGET;
    std::wstring FRequestVer = L"1.0";
    THttpCliOptions FOptions;
    int FStatusCode = 0;
    std::wstring FReasonPhrase;
    std::vector<std::wstring> FRcvdHeader;
    int64_t FRcvdCount = 0, FSentCount = 0;
    int64_t FContentLength = -1;
    std::wstring FContentType, FTransferEncoding, FContentEncoding;
    std::wstring FLocation, FDocName, FDnsResult;
    std::wstring FHostname, FPort, FTargetHost, FTargetPort, FProtocol, FPath;
    std::wstring FResponseVer;
    std::wstring FAcceptRanges;
    WORD FRequestDoneError = 0;
    int FLocationChangeCurCount = 0;
    std::wstring FCurrUsername, FCurrPassword, FCurrConnection, FCurrProxyConnection;
    std::wstring FConnHostname, FConnPort, FConnProtocol;  // the connection in use

    // Authentication state, cleared at the start of every request.
    // NTLM: 0 none, 1 message 1 to send, 3 message 3 to send, 4 authenticated;
    // Digest and Basic: 0 none, 1 credentials to send, 2 authenticated.
    uint8_t FAuthNTLMState = 0, FProxyAuthNTLMState = 0;
    uint8_t FAuthDigestState = 0, FProxyAuthDigestState = 0;
    uint8_t FAuthBasicState = 0, FProxyAuthBasicState = 0;
    std::vector<std::wstring> FDoAuthor;  // the last reply's challenges, in order
    TNTLM_Msg2_Info FNTLMMsg2Info, FProxyNTLMMsg2Info;
    TAuthDigestResponseInfo FAuthDigestInfo, FAuthDigestProxyInfo;
    std::string FAuthDigestEntityHash;  // for qop "auth-int"
    bool FDigestStaleRetried = false, FProxyDigestStaleRetried = false;
    bool FLoginPending = false;  // an authentication round has posted its login

    bool FConnected = false, FProxyConnected = false;
    bool FCloseReq = true;          // close the connection after this reply
    bool FLocationFlag = false;     // a relocation is pending
    bool FHeaderInProgress = false;
    bool FDocInProgress = false;
    bool FReplyFailed = false;      // the rest of this reply is dropped
    bool FStrayBytes = false;       // the connection brought bytes no request asked for
    bool FContentLengthSeen = false;
    bool FAllowedToSend = false, FDelaySetReady = false;
    int FHeaderLineCount = 0;
    int64_t FBodyStartSize = 0;
    int64_t FSentAtStart = 0;       // SendStream's position when the body began

    // Every request (and every CloseAsync) gets a new serial; the ready,
    // request-done and login messages carry it, so a message left over from
    // an abandoned request cannot end or restart the next one.
    uint32_t FRequestSerial = 0;
    UINT FMsg_WM_HTTP_REQUEST_DONE = 0, FMsg_WM_HTTP_SET_READY = 0, FMsg_WM_HTTP_LOGIN = 0;

    int64_t FBandwidthCount = 0, FBandwidthMaxCount = 0;
    bool FBandwidthPaused = false, FBandwidthEnabledBeforeDetach = false;
};

} // namespace qv
