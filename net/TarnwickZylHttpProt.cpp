/*
 * Runs an asynchronous HTTP 1.0/1.1 client on a message-driven socket. A request starts in
 * DoRequestAsync, then either reuses a kept connection to the same host, port and protocol, or
 * resolves the name and connects. It then sends the header and pumps the body out on each
 * data-sent event. Received bytes are parsed from FReceiveBuffer, first as header lines and then
 * through FBodyReader into the content-coding handler, which writes RcvdStream and OnDocData.
 * FRequestSerial is raised by each new request and carried in every posted message, so leftovers
 * of an abandoned request are dropped. Many steps re-check FState after an event, because a
 * handler may abandon the request.
 */
#include "net/TarnwickZylHttpProt.h"

#include <algorithm>
#include <cstring>

#include "base/MessageLoop.h"
#include "base/TextConv.h"
#include "net/HttpRequestHead.h"
#include "net/TarnwickZylLibrary.h"
#include "net/TarnwickZylMimeUtils.h"
#include "net/TarnwickZylUrl.h"
#include "net/TarnwickZylUtils.h"

namespace qv {

namespace {

// The extra byte beyond this space holds the zero written after the received data.
constexpr size_t ReceiveFreeSpace = 8192;  // the receive buffer always keeps this much free
constexpr int SendPieceSize = 8192;        // the body goes out in pieces of at most this

// TriggerStateChange indexes this table by the state's integer value; a value past its end is
// logged as INVALID STATE.
const wchar_t* const StateNames[] = {
    L"httpReady",        L"httpNotConnected", L"httpConnected",  L"httpDnsLookup",
    L"httpDnsLookupDone", L"httpWaitingHeader", L"httpWaitingBody", L"httpBodyReceived",
    L"httpWaitingProxyConnect", L"httpClosing", L"httpAborting"};

// Reply bytes become characters of the same code (0..255).
std::wstring BytesToText(const std::string& s) {
    std::wstring w(s.size(), L'\0');
    // The cast through unsigned char keeps bytes above 127 from becoming negative. Byte 0xE9
    // becomes character 0xE9; no UTF-8 decoding is done.
    for (size_t i = 0; i < s.size(); ++i) w[i] = static_cast<unsigned char>(s[i]);
    return w;
}

// Everything up to and including the last "/" or ":" before any "?".
std::wstring DirectoryPart(const std::wstring& path) {
    // Example: "/a/b/c.htm?x=/y" gives "/a/b/", and "page.htm" gives an empty string. The query is
    // cut first, so a slash inside it is not taken.
    const std::wstring base = path.substr(0, path.find(L'?'));
    const size_t p = base.find_last_of(L"/:");
    return p == std::wstring::npos ? std::wstring() : base.substr(0, p + 1);
}

bool IsNoBodyStatus(int code) {
    // Used only when the reply gives neither a Content-Length nor chunking: 1xx, 204, 301, 302,
    // 304, 401 and 407 are then taken to have no body.
    return code < 200 || code == 204 || code == 301 || code == 302 || code == 304 || code == 401 || code == 407;
}

} // namespace

THttpCli::THttpCli(TObject* AOwner) : TZylWndControl(AOwner) {
    FReceiveBuffer.resize(ReceiveFreeSpace + 1);
    // The handler receives the address of the RcvdStream field, not its value, so it always writes
    // the stream currently assigned.
    FContCodHandler = std::make_unique<THttpContCodHandler>(
        &RcvdStream, [this](const void* b, int n) { TriggerDocData(b, n); });
    // Must follow the handler's creation, because Options reads its flags.
    Options();  // copies the handler's flags into the option set
    GetHandle();
    CreateSocket();
    FState = THttpState::httpReady;
}

THttpCli::~THttpCli() {
    BeginDestroy();
    FBandwidthTimer.reset();
    // The socket's callbacks are cleared before it is freed, so no event it raises while closing
    // reaches this half-destroyed client.
    if (FCtrlSocket) {
        FCtrlSocket->OnSessionConnected = nullptr;
        FCtrlSocket->OnSessionClosed = nullptr;
        FCtrlSocket->OnDataAvailable = nullptr;
        FCtrlSocket->OnDataSent = nullptr;
        FCtrlSocket->OnDnsLookupDone = nullptr;
        FCtrlSocket->OnError = nullptr;
        FCtrlSocket->OnSocksConnected = nullptr;
        FCtrlSocket->OnSocksError = nullptr;
        FCtrlSocket.reset();
    }
    FContCodHandler.reset();
    try {
        // Errors are swallowed because an exception leaving a destructor would end the program.
        FreeWindowOnce();
    } catch (...) {
    }
}

void THttpCli::CreateSocket() {
    FCtrlSocket = std::make_unique<TWSocket>(this);
    TWSocket& s = *FCtrlSocket;
    // One read per network event: a server that sends without pause would
    // otherwise keep the thread inside one event, and nothing else (a
    // caller's time-out included) would run until it stopped.
    TWSocketOptions o = s.ComponentOptions();
    // The option set is read, changed and written back, so the socket's other options are kept.
    o.Include(TWSocketOption::wsoNoReceiveLoop);
    s.SetComponentOptions(o);
    s.OnSessionConnected = [this](TObject* S, WORD E) { SocketSessionConnected(S, E); };
    s.OnSessionClosed = [this](TObject* S, WORD E) { SocketSessionClosed(S, E); };
    s.OnDataAvailable = [this](TObject* S, WORD E) { SocketDataAvailable(S, E); };
    s.OnDataSent = [this](TObject* S, WORD E) { SocketDataSent(S, E); };
    s.OnDnsLookupDone = [this](TObject* S, WORD E) { SocketDNSLookupDone(S, E); };
    s.OnError = [this](TObject* S) { SocketErrorHandler(S); };
    // The SOCKS events are passed straight to the client's own handlers, if any are set.
    s.OnSocksConnected = [this](TObject* S, WORD E) {
        if (OnSocksConnected) OnSocksConnected(S, E);
    };
    s.OnSocksError = [this](TObject* S, int E, const std::wstring& M) {
        if (OnSocksError) OnSocksError(S, E, M);
    };
}

// ---------------------------------------------------------------------------
// Properties

void THttpCli::SetRequestVer(const std::wstring& Value) {
    if (Value == FRequestVer) return;
    // Only "1.0" and "1.1" are accepted; any other value throws with code 5 and leaves the version
    // unchanged.
    if (Value != L"1.0" && Value != L"1.1") throw EHttpException("Insupported HTTP version", 5);
    FRequestVer = Value;
}

THttpCliOptions THttpCli::Options() {
    // The two content-coding flags live in the handler, so they are copied into FOptions at each
    // read; the other flags are returned as stored.
    if (FContCodHandler->Enabled())
        FOptions.Include(THttpCliOption::httpoEnableContentCoding);
    else
        FOptions.Exclude(THttpCliOption::httpoEnableContentCoding);
    if (FContCodHandler->UseQuality())
        FOptions.Include(THttpCliOption::httpoUseQuality);
    else
        FOptions.Exclude(THttpCliOption::httpoUseQuality);
    return FOptions;
}

void THttpCli::SetOptions(THttpCliOptions Value) {
    FOptions = Value;
    // SetUseQuality marks the Accept-Encoding text for rebuilding only when the value really
    // changes.
    FContCodHandler->SetEnabled(Value.Contains(THttpCliOption::httpoEnableContentCoding));
    FContCodHandler->SetUseQuality(Value.Contains(THttpCliOption::httpoUseQuality));
}

void THttpCli::SetMultiThreaded(bool Value) {
    TZylWndControl::SetMultiThreaded(Value);
    if (FCtrlSocket) FCtrlSocket->SetMultiThreaded(Value);
}

void THttpCli::SetZylLogger(TZylLogger* Value) {
    FLogger = Value;
    if (FCtrlSocket) FCtrlSocket->SetLogger(Value);
}

void THttpCli::DebugLog(TLogOption Level, const std::wstring& Text) {
    if (FLogger) FLogger->DoDebugLog(this, Level, Text);
}

bool THttpCli::CheckLogOptions(TLogOption Level) { return FLogger && FLogger->LogOptions().Contains(Level); }

// ---------------------------------------------------------------------------
// Window plumbing

int THttpCli::MsgHandlersCount() { return TZylWndControl::MsgHandlersCount() + 3; }

// Registers three messages, matching the 3 that MsgHandlersCount adds; the two must stay in step.
void THttpCli::AllocateMsgHandlers() {
    TZylWndControl::AllocateMsgHandlers();
    FMsg_WM_HTTP_REQUEST_DONE = FWndHandler->RegisterMessage(this);
    FMsg_WM_HTTP_SET_READY = FWndHandler->RegisterMessage(this);
    FMsg_WM_HTTP_LOGIN = FWndHandler->RegisterMessage(this);
}

void THttpCli::FreeMsgHandlers() {
    if (FWndHandler) {
        FWndHandler->UnregisterMessage(FMsg_WM_HTTP_REQUEST_DONE);
        FWndHandler->UnregisterMessage(FMsg_WM_HTTP_SET_READY);
        FWndHandler->UnregisterMessage(FMsg_WM_HTTP_LOGIN);
    }
    TZylWndControl::FreeMsgHandlers();
}

void THttpCli::WndProc(TMessage& Msg) {
    try {
        // Each of the three messages carries in WParam the request serial it was posted with. Only
        // when IsStale returns false for that value does the message act.
        if (Msg.Msg == FMsg_WM_HTTP_REQUEST_DONE) {
            if (!IsStale(Msg.WParam)) RequestDone();
        } else if (Msg.Msg == FMsg_WM_HTTP_SET_READY) {
            if (!IsStale(Msg.WParam)) StateChange(THttpState::httpReady);
        } else if (Msg.Msg == FMsg_WM_HTTP_LOGIN) {
            if (!IsStale(Msg.WParam)) {
                // DoRequestSync keeps waiting while this flag is set, so it is cleared when the
                // posted login actually runs.
                FLoginPending = false;
                Login();
            }
        } else {
            TZylWndControl::WndProc(Msg);
        }
    } catch (const std::exception& E) {
        HandleBackGroundException(E);
    } catch (...) {
    }
}

void THttpCli::ThreadDetach() {
    if (FBandwidthTimer) {
        // The timer's state is saved and the timer stopped while no thread owns the client;
        // ThreadAttach restores it after the window and socket are attached again.
        FBandwidthEnabledBeforeDetach = FBandwidthTimer->Enabled();
        FBandwidthTimer->SetEnabled(false);
    }
    FCtrlSocket->ThreadDetach();
    TZylWndControl::ThreadDetach();
}

void THttpCli::ThreadAttach() {
    TZylWndControl::ThreadAttach();
    FCtrlSocket->ThreadAttach();
    if (FBandwidthTimer) FBandwidthTimer->SetEnabled(FBandwidthEnabledBeforeDetach);
}

void THttpCli::PostReady() { ::PostMessageW(GetHandle(), FMsg_WM_HTTP_SET_READY, FRequestSerial, 0); }

void THttpCli::PostRequestDone() { ::PostMessageW(GetHandle(), FMsg_WM_HTTP_REQUEST_DONE, FRequestSerial, 0); }

void THttpCli::RequestDone() {
    DebugLog(TLogOption::loProtSpecInfo, L"RequestDone");
    if (OnRequestDone) OnRequestDone(this, FRequestType, FRequestDoneError);
}

// ---------------------------------------------------------------------------
// Entry points

void THttpCli::GetAsync() {
    // Each new request starts its redirect count at zero; CloseAsync does not touch the count.
    FLocationChangeCurCount = 0;
    DoRequestAsync(THttpRequest::httpGET);
}

void THttpCli::PostAsync() {
    FLocationChangeCurCount = 0;
    DoRequestAsync(THttpRequest::httpPOST);
}

void THttpCli::PutAsync() {
    FLocationChangeCurCount = 0;
    DoRequestAsync(THttpRequest::httpPUT);
}

void THttpCli::HeadAsync() {
    FLocationChangeCurCount = 0;
    DoRequestAsync(THttpRequest::httpHEAD);
}

void THttpCli::CloseAsync() { DoRequestAsync(THttpRequest::httpCLOSE); }

void THttpCli::DoRequestAsync(THttpRequest Rq) {
    // A close is accepted in any state; every other request needs httpReady. A POST or PUT also
    // needs a SendStream, otherwise it throws code 2.
    if (Rq != THttpRequest::httpCLOSE && FState != THttpState::httpReady)
        throw EHttpException("HTTP component " + WideToAnsi(Name) + " is busy", 1);
    if ((Rq == THttpRequest::httpPOST || Rq == THttpRequest::httpPUT) && !SendStream)
        throw EHttpException("HTTP component has nothing to post or put", 2);

    ++FRequestSerial;  // whatever the previous request left posted is now stale
    FLoginPending = false;

    if (Rq == THttpRequest::httpCLOSE) {
        // A close reports 200 OK, so it reads as a success in OnRequestDone.
        FStatusCode = 200;
        FReasonPhrase = L"OK";
        // Taken before StateChange overwrites FState.
        const bool lookupPending = FState == THttpState::httpDnsLookup;
        FAllowedToSend = false;
        FLocationFlag = false;
        StateChange(THttpState::httpClosing);
        // A lookup still running would otherwise answer later and connect
        // for a request nobody waits for.
        if (lookupPending) {
            try {
                FCtrlSocket->CancelDnsLookup();
            } catch (...) {
            }
        }
        // A socket that is already closed will raise no close event, so ready is posted here;
        // otherwise SocketSessionClosed posts it when the close completes.
        if (FCtrlSocket->State() == TSocketState::wsClosed)
            PostReady();
        else
            FCtrlSocket->CloseDelayed();
        return;
    }

    FRequestType = Rq;
    ResetRequest();
    // The starting size and position are what RewindStreams returns to before a redirect is
    // repeated.
    FBodyStartSize = RcvdStream ? RcvdStream->Size() : 0;
    FSentAtStart = SendStream ? SendStream->Position() : 0;
    // Credentials are copied for this request, so user and password from the URL override them
    // without changing the Username and Password properties.
    FCurrUsername = Username;
    FCurrPassword = Password;
    FCurrConnection = Connection;
    FCurrProxyConnection = ProxyConnection;

    std::wstring proto, user, pass, host, port, path;
    ParseURL(URL, proto, user, pass, host, port, path);
    FTargetHost = host;
    FDocName = path;
    if (!user.empty()) FCurrUsername = user;
    if (!pass.empty()) FCurrPassword = pass;
    if (Proxy.empty()) {
        FPath = path;
        FProtocol = proto;
        // Without a proxy, the client connects to the URL's own host; the port defaults to 80.
        FTargetPort = port.empty() ? L"80" : port;
        FHostname = host;
        FPort = FTargetPort;
    } else {
        FTargetPort = port.empty() ? L"80" : port;
        const std::wstring portPart = port.empty() ? std::wstring() : L":" + port;
        FPath = (proto.empty() ? std::wstring(L"http") : proto) + L"://" + host + portPart + path;
        FProtocol = proto;
        std::wstring pproto, puser, ppass, phost, pport, ppath;
        ParseURL(Proxy, pproto, puser, ppass, phost, pport, ppath);
        FHostname = phost;
        FPort = pport.empty() ? ProxyPort : pport;
    }
    if (FProtocol.empty()) FProtocol = L"http";
    if (FPath.empty()) FPath = L"/";
    SetDocName();
    SetUpFirstAuth();

    if (FCtrlSocket->State() == TSocketState::wsConnected) {
        // A kept connection to the same host, port and protocol, with nothing unread on it, is
        // reused; any other open connection is dropped.
        if (SameConnection() && !HoldsStrayBytes()) {
            SocketSessionConnected(FCtrlSocket.get(), 0);  // the request goes out on the same connection
            return;
        }
        FCtrlSocket->Abort();
    }
    // Unread bytes and stray flags belong to the dropped connection.
    FReceiveLen = 0;
    FStrayBytes = false;
    FProxyConnected = false;
    StateChange(THttpState::httpNotConnected);
    if (FState != THttpState::httpNotConnected) return;  // abandoned from OnStateChange
    Login();
}

// Sends the request, then dispatches messages here until the client is ready and no authentication
// login is still posted.
void THttpCli::DoRequestSync(THttpRequest Rq) {
    DoRequestAsync(Rq);
    // An authentication round passes through httpReady with its login posted.
    while (FState != THttpState::httpReady || FLoginPending) {
        // With a multi-threaded client, the socket's own message processing is used instead of the
        // thread's message queue.
        if (FMultiThreaded) {
            FCtrlSocket->ProcessMessages();
            ::Sleep(0);
            continue;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, 0x1C5);
        MSG msg;
        bool quit = false;
        while (PeekTakeMessage(msg)) {
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the caller's loop
                quit = true;
                break;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // A quit message aborts the request and ends the wait; the quit is posted again so the
        // caller's own loop also sees it.
        if (quit) {
            FTerminated = true;
            Abort();
            break;
        }
    }
    // 401 and 407 do not throw and are left to the caller. Example: a 404 throws an EHttpException
    // with the reason phrase and code 404, and so does an abort, which sets 404.
    if (FStatusCode >= 400 && FStatusCode != 401 && FStatusCode != 407)
        throw EHttpException(WideToAnsi(FReasonPhrase), static_cast<WORD>(FStatusCode));
}

void THttpCli::Abort() {
    // With a request in progress, it fails with 404 and httperrAborted, and the switch to
    // httpReady then posts the request-done event.
    if (FState != THttpState::httpReady) {
        const bool lookup = FState == THttpState::httpDnsLookup;
        StateChange(THttpState::httpAborting);
        // During a lookup no connection exists to close, so SocketSessionClosed is called directly
        // to end the request.
        if (lookup) {
            try {
                FCtrlSocket->CancelDnsLookup();
            } catch (...) {
            }
        }
        FStatusCode = 404;
        FReasonPhrase = L"Connection aborted on request";
        FRequestDoneError = httperrAborted;
        if (lookup)
            SocketSessionClosed(FCtrlSocket.get(), 0);
        else
            FCtrlSocket->Close();
        StateChange(THttpState::httpReady);
        return;
    }
    // When idle but with a login posted for an authentication round, raising the serial makes that
    // posted login stale.
    if (FLoginPending) {  // an authentication round was about to start
        FLoginPending = false;
        ++FRequestSerial;
    }
    // FState is set directly, not through StateChange, so no request-done message is posted;
    // RequestDone is called at once instead, with 200 OK and no error.
    FState = THttpState::httpAborting;
    if (FCtrlSocket->State() != TSocketState::wsClosed) FCtrlSocket->Abort();
    FStatusCode = 200;
    FReasonPhrase = L"OK";
    FRequestDoneError = 0;
    FState = THttpState::httpReady;
    TriggerStateChange();
    RequestDone();
}

// ---------------------------------------------------------------------------
// The request

void THttpCli::SetDocName() {
    // Example: "/dir/file.zip?x=1" gives "file.zip", and "/dir/" gives "document.htm"; names are
    // cut to 255 characters.
    std::wstring name = FDocName.substr(0, FDocName.find(L'?'));
    if (name.empty() || name.back() == L'/') {
        FDocName = L"document.htm";
        return;
    }
    const size_t slash = name.rfind(L'/');
    if (slash != std::wstring::npos) name = name.substr(slash + 1);
    if (name.empty()) name = L"document.htm";
    FDocName = name.substr(0, 255);
}

void THttpCli::ResetRequest() {
    FRcvdHeader.clear();
    FDoAuthor.clear();
    FRequestDoneError = 0;
    FDocName.clear();
    FStatusCode = 0;
    FRcvdCount = 0;
    FSentCount = 0;
    FHeaderLineCount = 0;
    // -1 means no Content-Length seen; EndOfHeader tells this apart from an explicit 0.
    FContentLength = -1;
    FContentLengthSeen = false;
    FContentType.clear();
    FTransferEncoding.clear();
    FContentEncoding.clear();
    FAllowedToSend = false;
    FDelaySetReady = false;
    FLocation = URL;
    // An HTTP/1.0 request closes by default; the status line and Connection lines may change this
    // later.
    FCloseReq = FRequestVer == L"1.0";
    FLocationFlag = false;
    FHeaderInProgress = false;
    FDocInProgress = false;
    FReplyFailed = false;
}

bool THttpCli::SameConnection() const {
    // The right-hand values are the ones saved when the current connection was set up in
    // SocketDNSLookupDone.
    return FHostname == FConnHostname && FPort == FConnPort && FProtocol == FConnProtocol;
}

// An HTTP/1.1 request keeps its connection unless told otherwise; an
// HTTP/1.0 one only when it sent "keep-alive" itself.
bool THttpCli::KeepAliveAsked() const {
    if (FRequestVer == L"1.1") return true;
    return LowerCase(FCurrConnection).find(L"keep-alive") != std::wstring::npos ||
           LowerCase(FCurrProxyConnection).find(L"keep-alive") != std::wstring::npos;
}

// Bytes the server sent after its reply, or while no request was running,
// answer nothing this client asked: a connection that holds them is not
// used again, or they would be read as the next request's reply.
bool THttpCli::HoldsStrayBytes() {
    // Counts bytes waiting in this client's buffer as well as those still held by the socket.
    if (FStrayBytes || FReceiveLen > 0) return true;
    return FCtrlSocket->GetRcvdCount() != 0;
}

void THttpCli::Login() {
    DebugLog(TLogOption::loProtSpecInfo, L"Login " + FHostname);
    // A redirect may have swapped the close handler for LocationSessionClosed, so the normal one
    // is restored before connecting.
    FCtrlSocket->OnSessionClosed = [this](TObject* S, WORD E) { SocketSessionClosed(S, E); };
    if (FCtrlSocket->State() == TSocketState::wsConnected) {
        SocketSessionConnected(FCtrlSocket.get(), 0);
        return;
    }
    FDnsResult.clear();
    StateChange(THttpState::httpDnsLookup);
    // An OnStateChange handler may have abandoned the request.
    if (FState != THttpState::httpDnsLookup) return;
    try {
        FCtrlSocket->SetLocalAddr(LocalAddr);
        FCtrlSocket->DnsLookup(FHostname);
    } catch (const std::exception&) {
        // The socket library could not even start the lookup.
        if (FState == THttpState::httpDnsLookup) FailRequest(httperrSocketError);
    }
}

void THttpCli::SocketDNSLookupDone(TObject* Sender, WORD ErrCode) {
    // Only the lookup this request is waiting for counts: a cancelled one,
    // or one that answers after CloseAsync or Abort, is ignored.
    if (FState != THttpState::httpDnsLookup) return;
    // A failed lookup ends the request through the close path with 404 and the lookup's error
    // code.
    if (ErrCode != 0) {
        FRequestDoneError = ErrCode;
        FStatusCode = 404;
        FReasonPhrase = L"can't resolve hostname to IP address";
        SocketSessionClosed(Sender, ErrCode);
        return;
    }
    FDnsResult = FCtrlSocket->DnsResult();
    StateChange(THttpState::httpDnsLookupDone);
    if (FState != THttpState::httpDnsLookupDone) return;
    try {
        SocketSettings();
        // Recorded so that a later request to the same host, port and protocol can reuse this
        // connection.
        FConnHostname = FHostname;
        FConnPort = FPort;
        FConnProtocol = FProtocol;
        // Only plain "http" is spoken; e.g. "https" ends the request with 501 and the socket's
        // last error.
        if (FProtocol != L"http") {
            const int err = FCtrlSocket->LastError();
            FRequestDoneError = static_cast<WORD>(err);
            FStatusCode = 501;
            FReasonPhrase = L"Protocol \"" + FProtocol + L"\" not implemented";
            FCtrlSocket->Close();
            SocketSessionClosed(Sender, static_cast<WORD>(err));
            return;
        }
        DebugLog(TLogOption::loProtSpecInfo, L"connect to " + FDnsResult + L"/" + FPort);
        FCtrlSocket->Connect();
    } catch (const std::exception&) {
        if (FState == THttpState::httpDnsLookupDone) FailRequest(httperrSocketError);
    }
}

void THttpCli::SocketSettings() {
    TWSocket& s = *FCtrlSocket;
    s.SetAddr(FDnsResult);
    s.SetLocalAddr(LocalAddr);
    s.SetPort(FPort);
    s.SetProto(L"tcp");
    s.SetSocksServer(SocksServer);
    // SOCKS level "5" is used when none is given.
    s.SetSocksLevel(SocksLevel.empty() ? std::wstring(L"5") : SocksLevel);
    s.SetSocksPort(SocksPort);
    s.SetSocksUsercode(SocksUsercode);
    s.SetSocksPassword(SocksPassword);
    s.SetSocksAuthentication(SocksAuthentication);
}

void THttpCli::SocketSessionConnected(TObject* Sender, WORD ErrCode) {
    DebugLog(TLogOption::loProtSpecInfo, L"SessionConnected");
    // A connection that completes after CloseAsync or Abort carries nothing.
    if (FState == THttpState::httpClosing || FState == THttpState::httpAborting) return;
    if (ErrCode != 0) {
        FRequestDoneError = ErrCode;
        FStatusCode = 404;
        FReasonPhrase = WSocketErrorDesc(ErrCode) + L" (Error #" + std::to_wstring(ErrCode) + L")";
        TriggerSessionConnected();
        return;  // the socket's close then ends the request
    }
    try {
        FLocationFlag = false;
        FConnected = true;
        StateChange(THttpState::httpConnected);
        TriggerSessionConnected();
        if (FState != THttpState::httpConnected) return;  // the handler abandoned the request
        StateChange(THttpState::httpWaitingHeader);
        if (FState != THttpState::httpWaitingHeader) return;
        switch (FRequestType) {
        case THttpRequest::httpGET: SendRequest(L"GET", FRequestVer); break;
        case THttpRequest::httpHEAD: SendRequest(L"HEAD", FRequestVer); break;
        case THttpRequest::httpPOST:
        case THttpRequest::httpPUT:
            SendRequest(FRequestType == THttpRequest::httpPOST ? L"POST" : L"PUT", FRequestVer);
            if (FAuthNTLMState == 1 || FProxyAuthNTLMState == 1) break;  // NTLM's message 1 goes without body
            TriggerSendBegin();
            // Sending is enabled and the first piece of the body is sent by calling SocketDataSent
            // directly; each later data-sent event sends the next piece.
            FAllowedToSend = true;
            FDelaySetReady = false;
            // Read again here because an OnSendBegin handler may have moved the stream.
            FSentAtStart = SendStream->Position();
            SocketDataSent(FCtrlSocket.get(), 0);
            break;
        default: break;
        }
    } catch (const std::exception&) {
        SendFailed();
    }
}

void THttpCli::SendFailed() {
    FConnected = false;
    // An error recorded earlier is kept.
    if (FRequestDoneError == 0) FRequestDoneError = httperrSocketError;
    FailRequest(FRequestDoneError);
}

void THttpCli::SendRequest(const std::wstring& Method, const std::wstring& Version) {
    if (FOptions.Contains(THttpCliOption::httpoBandwidthControl)) {
        if (!FBandwidthTimer) FBandwidthTimer = std::make_unique<TZylTimer>(this);
        FBandwidthTimer->SetEnabled(false);
        // The interval is at least 1 ms, even when BandwidthSampling is zero or negative.
        FBandwidthTimer->SetInterval(static_cast<unsigned>(std::max(1, BandwidthSampling)));
        FBandwidthTimer->SetOnTimer([this](TObject* S) { BandwidthTimerTick(S); });
        FBandwidthTimer->SetEnabled(true);
        // Bytes allowed per sampling period. Example: a limit of 10000 bytes per second with 500
        // ms sampling gives 5000.
        FBandwidthMaxCount = static_cast<int64_t>(BandwidthLimit) * BandwidthSampling / 1000;
        FBandwidthCount = 0;
        FBandwidthPaused = false;
    }
    FReqStream.Clear();
    TriggerRequestHeaderBegin();

    THttpRequestHeadValues v;
    v.Method = Method;
    v.Version = Version;
    v.Path = FPath;
    v.TargetHost = FTargetHost;
    v.TargetPort = FTargetPort;
    v.Sender = Sender;
    v.Accept = Accept;
    v.Reference = Reference;
    v.Connection = FCurrConnection;
    v.AcceptLanguage = AcceptLanguage;
    v.AcceptEncoding = FContCodHandler->HeaderText();
    v.IsHead = FRequestType == THttpRequest::httpHEAD;
    v.HasBody = FRequestType == THttpRequest::httpPOST || FRequestType == THttpRequest::httpPUT;
    v.ContentTypePost = ContentTypePost;
    v.Agent = Agent;
    v.NoCache = NoCache;
    v.ProxyConnection = FCurrProxyConnection;
    if (v.HasBody && SendStream && FAuthNTLMState != 1 && FProxyAuthNTLMState != 1)
        v.ContentLength = std::max<int64_t>(0, SendStream->Size() - SendStream->Position());
    if (FProxyAuthNTLMState != 1) v.ServerAuthorization = AuthorizationLine(false, Method);
    v.ProxyAuthorization = AuthorizationLine(true, Method);
    v.ModifiedSince = ModifiedSince;
    v.Cookie = Cookie;
    v.ContentRangeBegin = ContentRangeBegin;
    v.ContentRangeEnd = ContentRangeEnd;
    std::vector<std::wstring> lines = BuildHttpRequestLines(v);
    // Range values apply to one request only; they are cleared once used, and a reply's
    // Content-Range line may set them again.
    ContentRangeBegin.clear();
    ContentRangeEnd.clear();
    FAcceptRanges.clear();

    if (CheckLogOptions(TLogOption::loProtSpecInfo)) {
        std::wstring text = std::to_wstring(lines.size()) + L" header lines to send\r\n";
        for (const std::wstring& l : lines) text += l + L"\r\n";
        DebugLog(TLogOption::loProtSpecInfo, text);
    }
    // The handler may add, change or remove lines before they are written.
    TriggerBeforeHeaderSend(Method, lines);
    for (const std::wstring& l : lines) SendCommand(l);
    TriggerRequestHeaderEnd();
    SendCommand(std::wstring());  // the blank line that ends the header

    // The whole header is buffered and handed to the socket at once.
    const std::string& text = FReqStream.Data();
    FCtrlSocket->PutDataInSendBuffer(text.data(), static_cast<int>(text.size()));
    FReqStream.Clear();
    FCtrlSocket->Send(nullptr, 0);
    DebugLog(TLogOption::loProtSpecInfo, L"SendRequest Done");
}

void THttpCli::SendCommand(const std::wstring& Cmd) {
    std::wstring s = Cmd;
    if (OnCommand) OnCommand(this, s);
    // A line the handler emptied is left out: an empty line would end the
    // header early.
    if (s.empty() && !Cmd.empty()) return;
    // Every line, including the final empty one, is ended by CR LF; an empty Cmd produces the bare
    // CR LF that ends the header.
    if (!s.empty()) StreamWriteString(FReqStream, s.c_str(), static_cast<int>(s.size()), false, 0);
    FReqStream.WriteBuffer("\r\n", 2);
}

void THttpCli::SocketDataSent(TObject* Sender, WORD ErrCode) {
    // Sending runs only while FAllowedToSend is set; SocketSessionConnected sets it for a body,
    // and a failure or the stream's end clears it.
    if (!FAllowedToSend || !SendStream) return;
    if (FSendBuffer.empty()) FSendBuffer.resize(SendPieceSize);
    const int64_t n = SendStream->Read(FSendBuffer.data(), SendPieceSize);
    // When the stream is exhausted, sending ends; a ready state that SetReady put off is posted
    // now.
    if (n <= 0) {
        FAllowedToSend = false;
        TriggerSendEnd();
        if (FDelaySetReady) {
            FDelaySetReady = false;
            PostReady();
        }
        return;
    }
    FSentCount += n;
    TriggerSendData(FSendBuffer.data(), static_cast<int>(n));
    FCtrlSocket->Send(FSendBuffer.data(), static_cast<int>(n));
}

void THttpCli::SetReady() {
    // When a 401 or 407 reply arrives while the body is still being sent, ready is put off until
    // SocketDataSent finds the body finished.
    if (FAllowedToSend && (FStatusCode == 401 || FStatusCode == 407))
        FDelaySetReady = true;
    else
        PostReady();
}

void THttpCli::StateChange(THttpState NewState) {
    if (FState == NewState) return;
    FState = NewState;
    TriggerStateChange();
    // FState is read again after the event, because a handler may have moved on. Only a client
    // still ready posts request-done, and only when StartAuthRound returns false.
    if (NewState == THttpState::httpReady && FState == THttpState::httpReady && !StartAuthRound()) PostRequestDone();
}

void THttpCli::TriggerStateChange() {
    const size_t i = static_cast<size_t>(FState);
    DebugLog(TLogOption::loProtSpecInfo,
             std::wstring(L"State = ") + (i < std::size(StateNames) ? StateNames[i] : L"INVALID STATE"));
    if (OnStateChange) OnStateChange(this);
}

// ---------------------------------------------------------------------------
// Failures

void THttpCli::SocketErrorHandler(TObject* Sender) {
    if (OnSocketError) OnSocketError(this);
    // OnSocketError fires in every case; the request is ended only when one is running and the
    // client is not being destroyed.
    if (FState == THttpState::httpReady || Destroying()) return;
    // The socket reported a failure in the middle of a request (a port that
    // does not resolve, a connect or send that failed at once): the request
    // ends with the socket's error.
    const int err = FCtrlSocket->LastError();
    // Error codes outside 1..65535 do not fit the WORD and become httperrSocketError.
    FailRequest(err > 0 && err <= 0xFFFF ? static_cast<WORD>(err) : httperrSocketError);
}

void THttpCli::FailRequest(WORD ErrCode) {
    // The first error recorded stays.
    if (FRequestDoneError == 0) FRequestDoneError = ErrCode;
    // FReplyFailed stops the parse loop and makes SocketDataAvailable drop further data.
    FReplyFailed = true;
    FLocationFlag = false;
    FAllowedToSend = false;
    FReceiveLen = 0;
    // Restores the normal close handler, so the coming close ends the request instead of following
    // a redirect.
    FCtrlSocket->OnSessionClosed = [this](TObject* S, WORD E) { SocketSessionClosed(S, E); };
    if (FCtrlSocket->State() == TSocketState::wsClosed)
        PostReady();
    else
        FCtrlSocket->CloseDelayed();  // its close ends the request
}

// ---------------------------------------------------------------------------
// Receiving

void THttpCli::SocketDataAvailable(TObject* Sender, WORD ErrCode) {
    // The buffer grows so that at least 8193 bytes are free. Example: with 10000 bytes held in a
    // buffer of 8193, it becomes 18193 and 8192 of them are offered to Receive.
    if (FReceiveBuffer.size() - FReceiveLen < ReceiveFreeSpace + 1) FReceiveBuffer.resize(FReceiveLen + ReceiveFreeSpace + 1);
    const int room = static_cast<int>(FReceiveBuffer.size() - FReceiveLen - 1);
    const int n = FCtrlSocket->Receive(FReceiveBuffer.data() + FReceiveLen, room);
    DebugLog(TLogOption::loProtSpecDump, L"Data available. Len=" + std::to_wstring(n));
    // The socket is still read in these cases, so its data is drained even when nothing uses it.
    if (FRequestType == THttpRequest::httpABORT) return;
    if (n <= 0) return;
    FBandwidthCount += n;
    // Over the period's allowance the socket is paused; BandwidthTimerTick resumes it.
    if (FOptions.Contains(THttpCliOption::httpoBandwidthControl) && FBandwidthCount > FBandwidthMaxCount &&
        !FBandwidthPaused) {
        FBandwidthPaused = true;
        FCtrlSocket->Pause();
    }
    if (FReplyFailed) return;  // the connection is being closed
    FReceiveLen += static_cast<size_t>(n);
    // The zero just after the data is the one the +1 in the buffer size leaves room for.
    FReceiveBuffer[FReceiveLen] = 0;
    ProcessReceived(ErrCode);
}

void THttpCli::ProcessReceived(WORD ErrCode) {
    size_t pos = 0;
    const uint32_t serial = FRequestSerial;
    // Taken at entry: bytes left over after a reply that ended during this call are kept for the
    // next reply, and only bytes that arrive while no request runs are treated as stray.
    const bool inRequest = FState == THttpState::httpWaitingHeader || FState == THttpState::httpWaitingBody;
    // The loop stops when the reply fails or a handler starts a new request, which raises the
    // serial.
    while (pos < FReceiveLen && !FReplyFailed && serial == FRequestSerial) {
        const char* data = FReceiveBuffer.data() + pos;
        const size_t len = FReceiveLen - pos;
        size_t used = 0;
        if (FState == THttpState::httpWaitingBody) {
            // A HEAD reply's header is complete by now, so any further bytes are dropped and the
            // connection is aborted.
            if (FRequestType == THttpRequest::httpHEAD) {  // a HEAD reply has no body
                pos = FReceiveLen;
                FCtrlSocket->Abort();
                break;
            }
            // The body has not started, e.g. BeginDocument failed, so nothing is fed.
            if (!FDocInProgress) break;
            const THttpParse r = FBodyReader.Feed(data, len, used, [this](const char* d, size_t n) { BodyData(d, n); });
            pos += used;
            if (r == THttpParse::hpError) {
                FailRequest(httperrBadChunk);
                break;
            }
            if (r == THttpParse::hpDone) {
                FinishDocument();
                break;  // what follows stays for the next reply
            }
            continue;
        }
        if (FState == THttpState::httpWaitingHeader) {
            if (!HeaderLine(data, len, used)) {
                pos += used;
                break;
            }
            pos += used;
            continue;
        }
        // The reply ended: what follows stays for the next one.
        if (inRequest) break;
        // No request reads these bytes: pass whole lines to OnDataPush.
        std::string line;
        const THttpParse r = HttpCutLine(data, len, line, used);
        if (r == THttpParse::hpNeedMore) break;
        if (r == THttpParse::hpError) {
            pos = FReceiveLen;
            break;
        }
        pos += used;
        // Marks the connection so that it is not reused by the next request.
        FStrayBytes = true;
        DebugLog(TLogOption::loProtSpecDump, L">|" + BytesToText(line) + L"|");
        if (OnDataPush) OnDataPush(this, ErrCode);
    }
    if (serial != FRequestSerial || FReplyFailed) pos = FReceiveLen;  // belongs to an abandoned reply
    pos = std::min(pos, FReceiveLen);
    // Unused bytes move to the buffer's start and are terminated again.
    std::memmove(FReceiveBuffer.data(), FReceiveBuffer.data() + pos, FReceiveLen - pos);
    FReceiveLen -= pos;
    FReceiveBuffer[FReceiveLen] = 0;
}

// One header line. Returns false when more bytes are needed or the reply
// failed; Consumed tells how many bytes were used.
bool THttpCli::HeaderLine(const char* Data, size_t Len, size_t& Consumed) {
    Consumed = 0;
    std::string line;
    const THttpParse r = HttpCutLine(Data, Len, line, Consumed);
    if (r == THttpParse::hpNeedMore) return false;
    if (r == THttpParse::hpError) {
        FailRequest(httperrBadHeader);
        return false;
    }
    DebugLog(TLogOption::loProtSpecDump, L">|" + BytesToText(line) + L"|");

    if (FHeaderLineCount == 0)
        TriggerHeaderBegin();
    else if (FHeaderLineCount == -1)
        FHeaderLineCount = 0;
    ++FHeaderLineCount;

    // A server that answers with a document and no header at all.
    if (FHeaderLineCount == 1 && IsHeaderlessReplyLine(line)) {
        // Nothing is consumed, so the same line is read again as the first body bytes.
        Consumed = 0;  // the line is the start of the document
        if (FContentType.empty()) FContentType = L"text/html";
        FBodyReader.Start(THttpBodyReader::TKind::bkUntilClose);
        StateChange(THttpState::httpWaitingBody);
        TriggerHeaderEnd();
        BeginDocument();
        return FState == THttpState::httpWaitingBody;
    }
    if (line.empty()) {
        EndOfHeader();
        return !FReplyFailed;
    }
    // The number of header lines is bounded by HttpMaxHeaderLines; beyond it, the reply fails.
    if (FRcvdHeader.size() >= HttpMaxHeaderLines) {
        FailRequest(httperrBadHeader);
        return false;
    }
    FRcvdHeader.push_back(BytesToText(line));
    if (FHeaderLineCount == 1) {
        THttpStatusLine status;
        if (!IsHttpStatusLine(line)) {
            // OnDataPush2 is fired before the reply fails.
            if (OnDataPush2) OnDataPush2(this);
            FailRequest(httperrBadStatusLine);
            return false;
        }
        if (!ParseHttpStatusLine(line, status)) {
            FailRequest(httperrBadStatusLine);
            return false;
        }
        FResponseVer = BytesToText(status.Version);
        // A 1.1 request that gets a 1.0 reply closes; otherwise the request version decides, until
        // a Connection line says otherwise.
        if (FRequestVer == L"1.1" && FResponseVer == L"1.0")
            FCloseReq = true;
        else
            FCloseReq = FRequestVer == L"1.0";
        DebugLog(TLogOption::loProtSpecDump, FCloseReq ? L"FCloseReq=1" : L"FCloseReq=0");
        FStatusCode = status.StatusCode;
        FReasonPhrase = BytesToText(status.ReasonPhrase);
    } else {
        HeaderField(line);
    }
    if (OnHeaderData) OnHeaderData(this);
    // True only while the header is still being read, so the caller keeps looping.
    return !FReplyFailed && FState == THttpState::httpWaitingHeader;
}

void THttpCli::HeaderField(const std::string& Line) {
    std::string name, raw;
    if (!SplitHttpHeaderField(Line, name, raw)) return;
    const std::wstring value = BytesToText(raw);
    if (name == "location") {
        // Followed only for a redirect status, never for PUT.
        if (FRequestType == THttpRequest::httpPUT || !FollowRelocation || FStatusCode < 300 || FStatusCode > 399) {
            FLocation = value;
        } else {
            FLocationFlag = true;
            SetRelocationTarget(value);
        }
    } else if (name == "content-length") {
        // Lengths that disagree leave the body's end unknown: the reply is
        // unusable, whichever length is right.
        int64_t length = -1;
        // A second Content-Length that differs from the first, e.g. 10 then 12, fails the reply.
        if (!ParseHttpContentLengthList(raw, length) || (FContentLengthSeen && length != FContentLength)) {
            FailRequest(httperrBadContentLength);
            return;
        }
        FContentLengthSeen = true;
        FContentLength = length;
    } else if (name == "transfer-encoding") {
        FTransferEncoding = LowerCase(value);
    } else if (name == "content-range") {
        std::string first, last;
        if (ParseHttpContentRange(raw, first, last)) {
            ContentRangeBegin = BytesToText(first);
            ContentRangeEnd = BytesToText(last);
        }
    } else if (name == "accept-ranges") {
        FAcceptRanges = value;
    } else if (name == "content-type") {
        FContentType = LowerCase(value);
    } else if (name == "www-authenticate" || name == "proxy-authenticate") {
        FDoAuthor.push_back(value);  // header lines are bounded in length and number
    } else if (name == "set-cookie") {
        bool accept = true;
        TriggerCookie(value, accept);
    } else if (name == "connection" || name == "proxy-connection") {
        // Only the exact values "close" and "keep-alive" count; any other value leaves FCloseReq
        // as it is.
        const std::string v = AnsiLowerCase(Trim(raw));
        if (v == "close")
            FCloseReq = true;
        else if (v == "keep-alive" && KeepAliveAsked())
            FCloseReq = false;  // a server may not keep a connection the request did not offer
    } else if (name == "content-encoding") {
        FContentEncoding = value;
    }
}

void THttpCli::SetRelocationTarget(const std::wstring& Value) {
    std::wstring proto, user, pass, host, port, path;
    // Without a proxy, a target starting with "/" keeps the host, a relative one is resolved
    // against FPath's directory, and a full URL switches host, port and protocol. Example: FPath
    // "/a/c.htm" with "b.htm" gives "/a/b.htm".
    if (Proxy.empty()) {
        ParseURL(URL, proto, user, pass, host, port, path);
        const std::wstring scheme = proto.empty() ? std::wstring(L"http") : proto;
        const std::wstring hostPart = FTargetPort == L"80" ? FHostname : FHostname + L":" + FTargetPort;
        if (!Value.empty() && Value[0] == L'/') {
            FPath = Value;
            FLocation = scheme + L"://" + hostPart + FPath;
        } else if (!StartsWithNoCase(Value, L"http://") && !StartsWithNoCase(Value, L"https://")) {
            FPath = DirectoryPart(FPath) + Value;
            FLocation = scheme + L"://" + hostPart + FPath;
        } else {
            path.clear();
            ParseURL(Value, proto, user, pass, host, port, path);
            FHostname = host;
            FPath = path;
            FPort = port.empty() ? std::wstring(L"80") : port;
            FTargetPort = FPort;  // the Host line names the new server's port
            FProtocol = proto;
            // Credentials in the redirect URL are used only when both user and password are given.
            if (!user.empty() && !pass.empty()) {
                FCurrUsername = user;
                FCurrPassword = pass;
            }
            if (!proto.empty() && !host.empty()) {
                FTargetHost = FHostname;
                const std::wstring newHostPart = FPort == L"80" ? FHostname : FHostname + L":" + FPort;
                if (FPath.empty()) {
                    FPath = L"/";
                    FLocation = proto + L"://" + newHostPart;
                } else {
                    FLocation = proto + L"://" + newHostPart + FPath;
                }
            }
        }
        return;
    }
    // Through a proxy the request path is the absolute URL.
    if (!Value.empty() && Value[0] == L'/') {
        ParseURL(FPath, proto, user, pass, host, port, path);
        FLocation = proto + L"://" + host + (port.empty() ? std::wstring() : L":" + port) + Value;
    } else if (!StartsWithNoCase(Value, L"http://") && !StartsWithNoCase(Value, L"https://")) {
        FLocation = DirectoryPart(FPath) + Value;
    } else {
        ParseURL(Value, proto, user, pass, host, port, path);
        FTargetHost = host;
        FTargetPort = port.empty() ? std::wstring(L"80") : port;
        if (!user.empty() && !pass.empty()) {
            FCurrUsername = user;
            FCurrPassword = pass;
        }
        FLocation = Value;
    }
    // Through a proxy, the next request line carries the whole new URL.
    FPath = FLocation;
}

void THttpCli::EndOfHeader() {
    DebugLog(TLogOption::loProtSpecInfo, L"End of header");
    // After a 100 reply, the header is discarded and reading restarts for the final reply.
    if (FResponseVer == L"1.1" && FStatusCode == 100) {  // an interim reply: the real one follows
        FRcvdHeader.clear();
        FHeaderLineCount = -1;
        return;
    }
    TriggerHeaderEnd();
    if (FState != THttpState::httpWaitingHeader) return;  // abandoned meanwhile

    const bool chunked = FTransferEncoding == L"chunked";
    // Example: a 302 with no Content-Length and no chunking has no body, as does any reply with
    // Content-Length 0, and a HEAD reply always has none.
    const bool noBody = (FContentLength == -1 && !chunked && IsNoBodyStatus(FStatusCode)) ||
                        (FContentLength == 0 && !chunked) || FRequestType == THttpRequest::httpHEAD;
    if (noBody) {
        FHeaderLineCount = 0;
        if (FLocationFlag) {
            StartRelocation();
        } else if (!FCloseReq) {
            if (FRequestType == THttpRequest::httpHEAD) {
                // A kept HEAD connection waits in httpWaitingBody, so stray bytes arriving on it
                // are dropped and abort the connection.
                StateChange(THttpState::httpWaitingBody);
                PostReady();
            } else {
                StateChange(THttpState::httpBodyReceived);
                if (FState == THttpState::httpBodyReceived) SetReady();
            }
        } else {
            const THttpState next =
                FRequestType == THttpRequest::httpHEAD ? THttpState::httpWaitingBody : THttpState::httpBodyReceived;
            StateChange(next);
            // With a close requested, the close ends the request.
            if (FState == next) FCtrlSocket->CloseDelayed();  // the request ends when the connection is closed
        }
        return;
    }

    std::wstring ext;
    const size_t dot = FDocName.rfind(L'.');
    if (dot != std::wstring::npos) ext = LowerCase(FDocName.substr(dot));
    // Example: "cgi.exe" or "page" served as text/html is saved as "cgi.htm" or "page.htm".
    if ((ext == L".exe" || ext.empty()) && FContentType == L"text/html")
        FDocName = (dot == std::wstring::npos ? FDocName + L"." : FDocName.substr(0, dot + 1)) + L"htm";

    // Chunking takes precedence over Content-Length; without either, the body runs until the
    // connection closes.
    if (chunked)
        FBodyReader.Start(THttpBodyReader::TKind::bkChunked);
    else if (FContentLength >= 0)
        FBodyReader.Start(THttpBodyReader::TKind::bkLength, FContentLength);
    else
        FBodyReader.Start(THttpBodyReader::TKind::bkUntilClose);
    FHeaderLineCount = 0;
    StateChange(THttpState::httpWaitingBody);
    BeginDocument();
}

void THttpCli::BeginDocument() {
    if (FState != THttpState::httpWaitingBody) return;
    // A body in a coding this client cannot undo is not the document: it
    // would reach RcvdStream as if it were, and the request look answered.
    if (!PrepareContentCoding()) {
        FailRequest(httperrBadContentCoding);
        return;
    }
    FDocInProgress = true;
    TriggerDocBegin();
    // Recorded again at the body's start, so RewindStreams removes only this body.
    FBodyStartSize = RcvdStream ? RcvdStream->Size() : 0;
}

bool THttpCli::PrepareContentCoding() {
    if (!FContCodHandler->Prepare(FContentEncoding)) return false;
    if (FContCodHandler->Enabled()) return true;  // every coding named has its decoder
    // Nothing was asked for: only "identity" leaves the bytes as they are.
    for (const std::wstring& name : SplitCommaText(FContentEncoding))
        if (LowerCase(name) != L"identity") return false;
    return true;
}

void THttpCli::BodyData(const char* Data, size_t Len) {
    FRcvdCount += static_cast<int64_t>(Len);
    while (Len > 0) {
        // The body goes to the handler in pieces of at most 2^30 bytes, because its WriteBuffer
        // takes an int count.
        const int n = static_cast<int>(std::min<size_t>(Len, 1 << 30));
        FContCodHandler->WriteBuffer(Data, n);
        Data += n;
        Len -= static_cast<size_t>(n);
    }
}

void THttpCli::FinishDocument() {
    DebugLog(TLogOption::loProtSpecInfo, L"End of document");
    FDocInProgress = false;
    StateChange(THttpState::httpBodyReceived);
    DisableBandwidthTimer();
    // The decoders are flushed before OnDocEnd, so the stream holds the whole decoded body when
    // the event fires.
    FContCodHandler->Complete();
    TriggerDocEnd();
    if (FState != THttpState::httpBodyReceived) return;  // abandoned from OnDocEnd
    if (FLocationFlag)
        StartRelocation();
    else if (FCloseReq)
        FCtrlSocket->CloseDelayed();
    else
        SetReady();
}

void THttpCli::DisableBandwidthTimer() {
    if (FBandwidthTimer && FOptions.Contains(THttpCliOption::httpoBandwidthControl)) FBandwidthTimer->SetEnabled(false);
}

void THttpCli::BandwidthTimerTick(TObject* Sender) {
    if (FBandwidthPaused) {
        FBandwidthPaused = false;
        // Excess carries over. Example: with an allowance of 1000 and 1500 counted, the next
        // period starts at 500.
        FBandwidthCount -= FBandwidthMaxCount;
        FCtrlSocket->Resume();
    } else {
        FBandwidthCount = 0;
    }
}

void THttpCli::SocketSessionClosed(TObject* Sender, WORD ErrCode) {
    DebugLog(TLogOption::loProtSpecInfo, L"SessionClosed Error: " + std::to_wstring(ErrCode));
    FReceiveLen = 0;
    if (ErrCode != 0) FRequestDoneError = ErrCode;
    FConnected = false;
    FProxyConnected = false;
    // Closed by the server (not by CloseAsync, Abort or after a failure)
    // before the reply was complete: the request failed.
    const bool serverClosed = FState != THttpState::httpClosing && FState != THttpState::httpAborting &&
                              FState != THttpState::httpReady && !FReplyFailed;
    if (FHeaderInProgress || FState == THttpState::httpWaitingHeader) {
        if (FHeaderInProgress) TriggerHeaderEnd();
        if (serverClosed && FRequestDoneError == 0) FRequestDoneError = httperrConnectionClosed;
        FLocationFlag = false;
    } else if (FDocInProgress) {
        FDocInProgress = false;
        DisableBandwidthTimer();
        // The body reader decides whether the bytes received so far form a whole body.
        const bool complete = FBodyReader.Close() == THttpParse::hpDone;
        if (!complete && serverClosed && FRequestDoneError == 0) FRequestDoneError = httperrConnectionClosed;
        if (complete) FContCodHandler->Complete();
        TriggerDocEnd();
        // A redirect whose body ran until the close still follows its location.
        if (FLocationFlag && complete && serverClosed) {
            LocationSessionClosed(Sender, 0);
            return;
        }
        FLocationFlag = false;
    }
    TriggerSessionClosed();
    // A client already ready is not made ready again.
    if (FState != THttpState::httpReady) PostReady();
}

void THttpCli::RewindStreams() {
    if (RcvdStream) {
        // The part of a redirect's body already written is cut off.
        RcvdStream->SetSize(FBodyStartSize);
        RcvdStream->SetPosition(FBodyStartSize);
    }
    // The body is rewound only if some of it was sent.
    if (SendStream && FSentCount > 0) SendStream->SetPosition(FSentAtStart);
}

void THttpCli::StartRelocation() {
    DebugLog(TLogOption::loProtSpecInfo, L"Starting relocation process");
    FRcvdCount = 0;
    FHeaderLineCount = 0;
    ++FLocationChangeCurCount;
    if (FLocationChangeCurCount > LocationChangeMaxCount) {
        bool allow = false;
        if (OnLocationChangeExceeded) OnLocationChangeExceeded(this, FLocationChangeCurCount, allow);
        // Refused, the request ends with the redirect's own status and body.
        if (!allow) {
            FLocationFlag = false;
            PostReady();  // the request ends with the redirect's own status
            return;
        }
    }
    // A kept connection to the same server is reused by posting a login; otherwise the connection
    // is closed first and LocationSessionClosed continues.
    if (SameConnection() && !FCloseReq && FCtrlSocket->State() == TSocketState::wsConnected) {
        if (OnLocationChange) OnLocationChange(this);
        const std::wstring location = FLocation;
        // 307 and 308 keep the method and body; any other redirect turns a POST into a GET.
        const bool keepMethod = FStatusCode == 307 || FStatusCode == 308;
        RewindStreams();
        // ResetRequest sets FLocation back to URL, so the redirect target is saved beforehand and
        // restored afterwards.
        ResetRequest();
        FLocation = location;
        FDocName = FPath;
        SetDocName();
        if (FRequestType == THttpRequest::httpPOST && !keepMethod) FRequestType = THttpRequest::httpGET;
        ::PostMessageW(GetHandle(), FMsg_WM_HTTP_LOGIN, FRequestSerial, 0);
        return;
    }
    FCtrlSocket->OnSessionClosed = [this](TObject* S, WORD E) { LocationSessionClosed(S, E); };
    FCtrlSocket->CloseDelayed();
}

void THttpCli::LocationSessionClosed(TObject* Sender, WORD ErrCode) {
    // The normal close handler comes back first, so any later close ends the request.
    FCtrlSocket->OnSessionClosed = [this](TObject* S, WORD E) { SocketSessionClosed(S, E); };
    // A request that was abandoned or failed ends like a normal close.
    if (FState == THttpState::httpClosing || FState == THttpState::httpAborting || FState == THttpState::httpReady ||
        FReplyFailed) {
        FLocationFlag = false;
        SocketSessionClosed(Sender, ErrCode);
        return;
    }
    // Any "#fragment" is cut before the document name is derived.
    std::wstring location = FLocation.substr(0, FLocation.find(L'#'));
    std::wstring proto, user, pass, host, port, path;
    ParseURL(location, proto, user, pass, host, port, path);
    FDocName = path;
    SetDocName();
    FConnected = false;
    FProxyConnected = false;
    FLocationFlag = false;
    const bool keepMethod = FStatusCode == 307 || FStatusCode == 308;
    if (FRequestType == THttpRequest::httpPOST && !keepMethod) FRequestType = THttpRequest::httpGET;

    ++FLocationChangeCurCount;
    if (FLocationChangeCurCount > LocationChangeMaxCount) {
        bool allow = false;
        if (OnLocationChangeExceeded) OnLocationChangeExceeded(this, FLocationChangeCurCount, allow);
        if (!allow) {
            TriggerSessionClosed();
            PostReady();
            return;
        }
    }
    if (OnLocationChange) OnLocationChange(this);
    FRcvdHeader.clear();
    FHeaderLineCount = 0;
    FContentLength = -1;
    FContentLengthSeen = false;
    FContentType.clear();
    FTransferEncoding.clear();
    FContentEncoding.clear();
    FStatusCode = 0;
    FRequestDoneError = 0;
    FCloseReq = FRequestVer == L"1.0";
    FHeaderInProgress = false;
    FDocInProgress = false;
    if (!Proxy.empty()) FPort = ProxyPort;
    RewindStreams();
    FRcvdCount = 0;
    FSentCount = 0;
    // The new connection is made by the posted login, which carries the current serial.
    StateChange(THttpState::httpNotConnected);
    ::PostMessageW(GetHandle(), FMsg_WM_HTTP_LOGIN, FRequestSerial, 0);
}

// ---------------------------------------------------------------------------
// Events

void THttpCli::TriggerCookie(const std::wstring& Data, bool& Accept) {
    if (OnCookie) OnCookie(this, Data, Accept);
}
void THttpCli::TriggerSessionConnected() {
    if (OnSessionConnected) OnSessionConnected(this);
}
void THttpCli::TriggerSessionClosed() {
    if (OnSessionClosed) OnSessionClosed(this);
}
void THttpCli::TriggerBeforeHeaderSend(const std::wstring& Method, std::vector<std::wstring>& Headers) {
    if (OnBeforeHeaderSend) OnBeforeHeaderSend(this, Method, Headers);
}
void THttpCli::TriggerRequestHeaderBegin() {
    if (OnRequestHeaderBegin) OnRequestHeaderBegin(this);
}
void THttpCli::TriggerRequestHeaderEnd() {
    if (OnRequestHeaderEnd) OnRequestHeaderEnd(this);
}
void THttpCli::TriggerHeaderBegin() {
    // FHeaderInProgress lets SocketSessionClosed tell a close in the middle of a header.
    FHeaderInProgress = true;
    if (OnHeaderBegin) OnHeaderBegin(this);
}
void THttpCli::TriggerHeaderEnd() {
    FHeaderInProgress = false;
    if (OnHeaderEnd) OnHeaderEnd(this);
}
void THttpCli::TriggerDocBegin() {
    DebugLog(TLogOption::loProtSpecInfo, L"DocBegin");
    if (OnDocBegin) OnDocBegin(this);
}
void THttpCli::TriggerDocData(const void* Data, int Len) {
    // Reached through the content-coding handler's output, so OnDocData sees decoded bytes.
    if (OnDocData) OnDocData(this, Data, Len);
}
void THttpCli::TriggerDocEnd() {
    DebugLog(TLogOption::loProtSpecInfo, L"DocEnd");
    if (OnDocEnd) OnDocEnd(this);
}
void THttpCli::TriggerSendBegin() {
    if (OnSendBegin) OnSendBegin(this);
}
void THttpCli::TriggerSendData(const void* Data, int Len) {
    if (OnSendData) OnSendData(this, Data, Len);
}
void THttpCli::TriggerSendEnd() {
    if (OnSendEnd) OnSendEnd(this);
}

} // namespace qv
