// THttpCli's authentication: which scheme the first request sends, the
// rounds that answer a 401 or 407 challenge (Basic, Digest, NTLM, for the
// server and for a proxy) and the authorization lines they put in a request.
#include "net/TarnwickZylHttpProt.h"

#include <algorithm>

#include "base/TextConv.h"
#include "net/TarnwickZylDigestAuth.h"
#include "net/TarnwickZylMimeUtils.h"
#include "net/TarnwickZylNtlmMsgs.h"
#include "net/TarnwickZylUrl.h"
#include "net/TarnwickZylUtils.h"
#include "net/TarnwickZylWSocket.h"

namespace qv {

namespace {

// Header text (characters 0..255) back to the bytes it came from.
std::string TextToBytes(const std::wstring& s) {
    // Each character is cut to its low byte, giving one byte per character.
    std::string b(s.size(), '\0');
    for (size_t i = 0; i < s.size(); ++i) b[i] = static_cast<char>(s[i]);
    return b;
}

// Drops leading and trailing blanks and tabs; all-blank input gives an empty string.
std::string TrimBytes(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Challenges are cut to this many characters after the scheme word before they are parsed.
constexpr size_t MaxChallengeText = 1000;  // the part of a challenge a scheme reads

} // namespace

// A 1.0 request, a 1.0 response or no response yet asks for "Keep-alive" explicitly; otherwise the
// current value stays. The NTLM paths call this because both of their messages go over one
// connection.
std::wstring THttpCli::KeepAliveValue(const std::wstring& Current) const {
    if (FRequestVer == L"1.0" || FResponseVer == L"1.0" || FResponseVer.empty()) return L"Keep-alive";
    return Current;
}

void THttpCli::PostLogin() {
    // The flag is set before posting, so it is already true when the message is handled; the
    // request serial travels as wParam.
    FLoginPending = true;
    ::PostMessageW(GetHandle(), FMsg_WM_HTTP_LOGIN, FRequestSerial, 0);
}

// Clears every round, then decides from the configured schemes and credentials which authorization
// the first request carries before any challenge. The states match AdvanceAuthStates: for NTLM, 1
// sends message 1, 3 sends message 3 and 4 is done; for Digest and Basic, 1 sends credentials and
// 2 is done. The stale-retry flags are reset here, so each side gets at most one stale retry until
// the next call.
void THttpCli::SetUpFirstAuth() {
    FAuthNTLMState = FProxyAuthNTLMState = 0;
    FAuthDigestState = FProxyAuthDigestState = 0;
    FAuthBasicState = FProxyAuthBasicState = 0;
    FDigestStaleRetried = FProxyDigestStaleRetried = false;
    if (!Proxy.empty() && ProxyAuth != THttpAuthType::httpAuthNone && !ProxyUsername.empty() && !ProxyPassword.empty()) {
        // A connection still open to the proxy has been authenticated already.
        const bool connected = FCtrlSocket->State() == TSocketState::wsConnected && SameConnection();
        switch (ProxyAuth) {
        case THttpAuthType::httpAuthNtlm:
            // On an open connection to the same proxy, NTLM is already done (4) and sends nothing;
            // otherwise message 1 goes out first.
            FProxyAuthNTLMState = connected ? 4 : 1;
            FCurrProxyConnection = KeepAliveValue(FCurrProxyConnection);
            break;
        case THttpAuthType::httpAuthDigest:
            // Digest can only answer a challenge it has seen.
            if (!FAuthDigestProxyInfo.Nonce.empty()) FProxyAuthDigestState = connected ? 2 : 1;
            break;
        case THttpAuthType::httpAuthBasic: FProxyAuthBasicState = connected ? 2 : 1; break;
        default: break;
        }
    }
    if (ServerAuth != THttpAuthType::httpAuthNone && !FCurrUsername.empty() && !FCurrPassword.empty()) {
        switch (ServerAuth) {
        case THttpAuthType::httpAuthNtlm:
            FAuthNTLMState = 1;
            FCurrConnection = KeepAliveValue(FCurrConnection);
            break;
        case THttpAuthType::httpAuthDigest:
            // The server side does not check the connection: NTLM always starts at message 1, and
            // Digest starts only with a nonce kept from an earlier challenge.
            if (!FAuthDigestInfo.Nonce.empty()) FAuthDigestState = 1;
            break;
        case THttpAuthType::httpAuthBasic: FAuthBasicState = 1; break;
        default: break;
        }
    }
}

void THttpCli::AdvanceAuthStates() {
    const bool is401 = FStatusCode == 401, is407 = FStatusCode == 407;
    // A round sent and not refused is done; a done one refused starts over.
    const auto advance = [](uint8_t& state, uint8_t sent, uint8_t done, bool accepted, bool refused) {
        if (state == sent && accepted)
            state = done;
        else if (state == done && refused)
            state = 0;
    };
    // A 401 still means the proxy let the request through, so only a 407 refuses the proxy, and
    // the server counts as accepting only when neither code came. Example: Basic state 1 with
    // status 200 becomes 2, and a later 401 turns that 2 into 0.
    const bool serverOk = !is401 && !is407, proxyOk = !is407;
    advance(FAuthNTLMState, 3, 4, serverOk, is401);
    advance(FProxyAuthNTLMState, 3, 4, proxyOk, is407);
    advance(FAuthDigestState, 1, 2, serverOk, is401);
    advance(FProxyAuthDigestState, 1, 2, proxyOk, is407);
    advance(FAuthBasicState, 1, 2, serverOk, is401);
    advance(FProxyAuthBasicState, 1, 2, proxyOk, is407);
}

// After a reply: starts another round when a challenge asks for one.
bool THttpCli::StartAuthRound() {
    AdvanceAuthStates();
    // Only a 401 or 407 on a request without an error can start a round.
    if (FRequestDoneError != 0 || (FStatusCode != 401 && FStatusCode != 407)) return false;
    bool clean = false;
    // NTLM is tried first, then Digest, then Basic; the first that takes a challenge wins and the
    // later ones are not asked.
    if (!PrepareNTLMAuth(clean) && !PrepareDigestAuth(clean) && !PrepareBasicAuth(clean)) return false;
    if (FStatusCode == 401) {
        // With FCloseReq the next request opens a new connection, so a finished proxy round goes
        // back to its sending state; only the first matching scheme in the chain changes.
        if (FCloseReq) {
            // A new connection: the proxy asks again.
            if (FProxyAuthNTLMState == 4)
                FProxyAuthNTLMState = 1;
            else if (FProxyAuthDigestState == 2)
                FProxyAuthDigestState = 1;
            else if (FProxyAuthBasicState == 2)
                FProxyAuthBasicState = 1;
        } else if (FProxyAuthNTLMState < 4) {
            // On a kept connection, the first proxy scheme in the chain that has not reached its
            // done state is reset to 0.
            FProxyAuthNTLMState = 0;
        } else if (FProxyAuthDigestState < 2) {
            FProxyAuthDigestState = 0;
        } else if (FProxyAuthBasicState < 2) {
            FProxyAuthBasicState = 0;
        }
    }
    // A round that sends a new message restarts the request: the streams rewind, the received
    // length goes to 0 and ResetRequest runs, with the document name saved around it.
    if (clean) {
        RewindStreams();
        FReceiveLen = 0;
        const std::wstring docName = FDocName;
        ResetRequest();
        FDocName = docName;
    }
    return true;
}

// Walks the challenges from the last to the first; the first one of the
// scheme that OnBeforeAuth allows and Accept takes wins.
bool THttpCli::AcceptChallenge(THttpAuthType Type, bool ForProxy, const std::wstring& Word,
                               const std::function<bool(const std::wstring&)>& Accept) {
    // Walks from the end of FDoAuthor to its start. The scheme word is matched case-insensitively
    // at the start of each challenge, so "ntlm ..." counts as NTLM.
    for (auto it = FDoAuthor.rbegin(); it != FDoAuthor.rend(); ++it) {
        const std::wstring challenge = *it;
        if (!StartsWithNoCase(challenge, Word)) continue;
        bool allow = true;
        // OnBeforeAuth may clear allow to skip this challenge; the next earlier challenge of the
        // scheme is then tried.
        if (OnBeforeAuth) OnBeforeAuth(this, Type, ForProxy, challenge, allow);
        if (allow && Accept(challenge)) return true;
    }
    return false;
}

bool THttpCli::PrepareNTLMAuth(bool& FlgClean) {
    const auto log = [this] {
        DebugLog(TLogOption::loProtSpecInfo, L"PrepareNTLMAuth end, FStatusCode = " + std::to_wstring(FStatusCode) +
                                                  L" FProxyAuthNTLMState=" + std::to_wstring(FProxyAuthNTLMState) +
                                                  L" FAuthNTLMState=" + std::to_wstring(FAuthNTLMState));
    };
    log();
    // The option blocks NTLM only when NTLM is also the configured scheme for the side that was
    // refused.
    if (FOptions.Contains(THttpCliOption::httpoNoNTLMAuth) &&
        ((FStatusCode == 401 && ServerAuth == THttpAuthType::httpAuthNtlm) ||
         (FStatusCode == 407 && ProxyAuth == THttpAuthType::httpAuthNtlm)))
        return false;
    bool result = false;
    // A server round needs both credentials and no Basic or Digest round under way; the proxy
    // branch mirrors this with the proxy's settings.
    if (FStatusCode == 401 && !FDoAuthor.empty() && FAuthBasicState == 0 && FAuthDigestState == 0 &&
        !FCurrUsername.empty() && !FCurrPassword.empty()) {
        result = AcceptChallenge(THttpAuthType::httpAuthNtlm, false, L"NTLM", [&](const std::wstring&) {
            StartNTLMAuth();
            // A clean restart is wanted when the new state sends a message (1 or 3).
            FlgClean = FAuthNTLMState == 1 || FAuthNTLMState == 3;
            return true;
        });
    } else if (FStatusCode == 407 && !FDoAuthor.empty() && FProxyAuthBasicState == 0 && FProxyAuthDigestState == 0 &&
               !ProxyUsername.empty() && !ProxyPassword.empty()) {
        result = AcceptChallenge(THttpAuthType::httpAuthNtlm, true, L"NTLM", [&](const std::wstring&) {
            StartProxyNTLMAuth();
            FlgClean = FProxyAuthNTLMState == 1 || FProxyAuthNTLMState == 3;
            return true;
        });
    }
    log();
    return result;
}

bool THttpCli::PrepareDigestAuth(bool& FlgClean) {
    if (FOptions.Contains(THttpCliOption::httpoNoDigestAuth) &&
        ((FStatusCode == 401 && ServerAuth == THttpAuthType::httpAuthDigest) ||
         (FStatusCode == 407 && ProxyAuth == THttpAuthType::httpAuthDigest)))
        return false;
    const auto take = [&](bool proxy) {
        // proxy is copied into the closure because take's parameter ends when take returns.
        return [&, proxy](const std::wstring& challenge) {
            TAuthDigestResponseInfo& info = proxy ? FAuthDigestProxyInfo : FAuthDigestInfo;
            const int nc = info.Nc;
            const std::string nonce = info.Nonce;
            // Skips the 7 characters of "Digest " and parses at most MaxChallengeText bytes after
            // them.
            AuthDigestParseChallenge(TextToBytes(challenge.substr(std::min<size_t>(7, challenge.size()), MaxChallengeText)), info);
            // The proxy's count runs on over the rounds of one nonce; a new
            // nonce counts from 1 again.
            if (proxy && info.Nonce == nonce) info.Nc = nc;
            // A challenge this client cannot answer returns false, so AcceptChallenge goes on to
            // an earlier Digest challenge; info has already been overwritten by the parse.
            if (!AuthDigestValidateResponse(info)) return false;
            if (proxy) {
                StartProxyDigestAuth();
                FlgClean = FProxyAuthDigestState == 1;
            } else {
                StartDigestAuth();
                FlgClean = FAuthDigestState == 1;
            }
            return true;
        };
    };
    if (FStatusCode == 401 && !FDoAuthor.empty() && FAuthNTLMState == 0 && FAuthBasicState == 0 &&
        !FCurrUsername.empty() && !FCurrPassword.empty())
        return AcceptChallenge(THttpAuthType::httpAuthDigest, false, L"Digest", take(false));
    if (FStatusCode == 407 && !FDoAuthor.empty() && FProxyAuthNTLMState == 0 && FProxyAuthBasicState == 0 &&
        !ProxyUsername.empty() && !ProxyPassword.empty())
        return AcceptChallenge(THttpAuthType::httpAuthDigest, true, L"Digest", take(true));
    return false;
}

bool THttpCli::PrepareBasicAuth(bool& FlgClean) {
    if (FOptions.Contains(THttpCliOption::httpoNoBasicAuth) &&
        ((FStatusCode == 401 && ServerAuth == THttpAuthType::httpAuthBasic) ||
         (FStatusCode == 407 && ProxyAuth == THttpAuthType::httpAuthBasic)))
        return false;
    if (FStatusCode == 401 && !FDoAuthor.empty() && FAuthNTLMState == 0 && FAuthDigestState == 0 &&
        !FCurrUsername.empty() && !FCurrPassword.empty())
        return AcceptChallenge(THttpAuthType::httpAuthBasic, false, L"Basic", [&](const std::wstring&) {
            StartBasicAuth();
            FlgClean = FAuthBasicState == 1;
            return true;
        });
    if (FStatusCode == 407 && !FDoAuthor.empty() && FProxyAuthNTLMState == 0 && FProxyAuthDigestState == 0 &&
        !ProxyUsername.empty() && !ProxyPassword.empty())
        return AcceptChallenge(THttpAuthType::httpAuthBasic, true, L"Basic", [&](const std::wstring&) {
            StartProxyBasicAuth();
            FlgClean = FProxyAuthBasicState == 1;
            return true;
        });
    return false;
}

// These six only pick the side and scheme for the two round functions below.
void THttpCli::StartNTLMAuth() { NtlmRound(false); }
void THttpCli::StartProxyNTLMAuth() { NtlmRound(true); }
void THttpCli::StartDigestAuth() { CredentialsRound(THttpAuthType::httpAuthDigest, false); }
void THttpCli::StartProxyDigestAuth() { CredentialsRound(THttpAuthType::httpAuthDigest, true); }
void THttpCli::StartBasicAuth() { CredentialsRound(THttpAuthType::httpAuthBasic, false); }
void THttpCli::StartProxyBasicAuth() { CredentialsRound(THttpAuthType::httpAuthBasic, true); }

void THttpCli::NtlmRound(bool ForProxy) {
    uint8_t& state = ForProxy ? FProxyAuthNTLMState : FAuthNTLMState;
    // Each call advances one NTLM round for the chosen side; the message the next request carries
    // follows from the state set here, which AuthorizationLine reads.
    switch (state) {
    case 0:
        DebugLog(TLogOption::loProtSpecInfo,
                 ForProxy ? L"Starting Proxy NTLM authentication" : L"Starting NTLM authentication");
        state = 1;
        if (ForProxy) {
            FProxyAuthBasicState = 0;
            FProxyAuthDigestState = 0;
            FCurrProxyConnection = KeepAliveValue(FCurrProxyConnection);
        } else {
            FAuthBasicState = 0;
            FCurrConnection = KeepAliveValue(FCurrConnection);
        }
        PostLogin();  // message 1, on the same connection
        break;
    case 1: {
        std::wstring challenge;
        for (auto it = FDoAuthor.rbegin(); it != FDoAuthor.rend(); ++it)
            if (StartsWithNoCase(*it, L"NTLM")) {
                challenge = *it;
                break;
            }
        TNTLM_Msg2_Info& info = ForProxy ? FProxyNTLMMsg2Info : FNTLMMsg2Info;
        // Uses the last NTLM challenge in FDoAuthor, skipping the 5 characters of "NTLM " and
        // trimming blanks before decoding message 2.
        info = NtlmGetMessage2(TrimBytes(TextToBytes(challenge.substr(std::min<size_t>(5, challenge.size()), MaxChallengeText))));
        if (!info.Valid) {
            // No usable message 2: the request ends with the server's refusal.
            FDoAuthor.clear();
            state = 0;
            PostRequestDone();
            break;
        }
        state = 3;
        PostLogin();  // message 3
        break;
    }
    case 3:  // message 3 was refused
        FDoAuthor.clear();
        state = 0;
        PostRequestDone();
        break;
    // States 2 and 4 are not expected here; on the StartAuthRound path, AdvanceAuthStates has
    // already turned a refused 4 into 0.
    default:
        throw EHttpException(ForProxy ? "Unexpected ProxyAuthNTLMState" : "Unexpected AuthNTLMState", 6);
    }
}

void THttpCli::CredentialsRound(THttpAuthType Type, bool ForProxy) {
    const bool digest = Type == THttpAuthType::httpAuthDigest;
    // Selects one of four state fields by scheme and side; the rest of the function works through
    // that reference.
    uint8_t& state = digest ? (ForProxy ? FProxyAuthDigestState : FAuthDigestState)
                            : (ForProxy ? FProxyAuthBasicState : FAuthBasicState);
    switch (state) {
    case 0:
        DebugLog(TLogOption::loProtSpecInfo, std::wstring(L"Starting ") + (ForProxy ? L"Proxy " : L"") +
                                                  (digest ? L"Digest" : L"Basic") + L" authentication");
        // Moving to 1 clears the side's other two schemes, so only one round is in progress.
        state = 1;
        if (ForProxy) {
            FProxyAuthNTLMState = 0;
            (digest ? FProxyAuthBasicState : FProxyAuthDigestState) = 0;
        } else {
            FAuthNTLMState = 0;
            (digest ? FAuthBasicState : FAuthDigestState) = 0;
        }
        PostLogin();
        break;
    case 1: {
        // Credentials sent with an old nonce: a server that only calls the
        // nonce stale gets one more round with its new one.
        bool& retried = ForProxy ? FProxyDigestStaleRetried : FDigestStaleRetried;
        // The state stays 1 on a stale retry, so AuthorizationLine builds Digest credentials again
        // from the nonce the new challenge supplied.
        if (digest && (ForProxy ? FAuthDigestProxyInfo : FAuthDigestInfo).Stale && !retried) {
            retried = true;
            PostLogin();
            break;
        }
        FDoAuthor.clear();  // the credentials were refused
        state = 0;
        PostRequestDone();
        break;
    }
    // State 2 is not expected here; AdvanceAuthStates has already turned a refused 2 back into 0.
    default:
        throw EHttpException(std::string("Unexpected ") + (ForProxy ? "Proxy" : "") + "Auth" +
                                 (digest ? "Digest" : "Basic") + "State",
                             6);
    }
}

std::wstring THttpCli::AuthorizationLine(bool ForProxy, const std::wstring& Method) {
    const std::wstring head = ForProxy ? L"Proxy-Authorization: " : L"Authorization: ";
    const std::wstring& user = ForProxy ? ProxyUsername : FCurrUsername;
    const std::wstring& pass = ForProxy ? ProxyPassword : FCurrPassword;
    const uint8_t ntlm = ForProxy ? FProxyAuthNTLMState : FAuthNTLMState;
    // Message 1 goes out with empty domain and host texts.
    if (ntlm == 1) return head + L"NTLM " + AnsiToWide(NtlmGetMessage1(L"", L""));
    if (ntlm == 3) {
        std::wstring host;
        // If the local host name cannot be read, message 3 goes out with an empty host.
        try {
            host = AnsiToWide(LocalHostName());
        } catch (const std::exception&) {
        }
        const TNTLM_Msg2_Info& info = ForProxy ? FProxyNTLMMsg2Info : FNTLMMsg2Info;
        return head + L"NTLM " + AnsiToWide(NtlmGetMessage3(L"", host, user, pass, info.Challenge));
    }
    if ((ForProxy ? FProxyAuthDigestState : FAuthDigestState) == 1) {
        std::wstring proto, u, p, host, port, path;
        // The Digest uri is the path part parsed out of FPath.
        ParseURL(FPath, proto, u, p, host, port, path);
        TAuthDigestResponseInfo& info = ForProxy ? FAuthDigestProxyInfo : FAuthDigestInfo;
        // The proxy's count keeps rising over the rounds of one nonce, because PrepareDigestAuth
        // keeps it when the nonce repeats: 1 becomes 2 and is sent as nc=00000002. The server's
        // count is always 1.
        if (ForProxy)
            ++info.Nc;
        else
            info.Nc = 1;
        return head + L"Digest " +
               AnsiToWide(AuthDigestGenerateRequest(WideToAnsi(user), WideToAnsi(pass), WideToAnsi(Method),
                                                    WideToAnsi(path), FAuthDigestEntityHash, info));
    }
    if ((ForProxy ? FProxyAuthBasicState : FAuthBasicState) == 1) return head + L"Basic " + EncodeLine(1, user + L":" + pass);
    // No line is added while every state is idle or done (NTLM 4, Digest or Basic 2): a finished
    // round sends nothing further.
    return std::wstring();
}

} // namespace qv
