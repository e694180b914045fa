// Replies of the lyrics service as a scripted test peer sends them: the HTTP
// reply around a SOAP body, and the result items of both searches.
#pragma once

#include <string>

#include "tests/support/HttpTestPeer.h"

namespace qvtest {

inline std::string HttpReply(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

inline std::string TitleItem(const std::string& title, const std::string& artist, const std::string& lyric) {
    return "<ST_GET_RESEMBLELYRIC2_RETURN><strLyric>" + lyric + "</strLyric><strAlbumName>Album</strAlbumName>"
           "<strArtistName>" + artist + "</strArtistName><strTitle>" + title +
           "</strTitle><strRegisterName>Reg</strRegisterName></ST_GET_RESEMBLELYRIC2_RETURN>";
}

inline std::string ChecksumItem(const std::string& title, const std::string& lyric) {
    return "<GetLyric5Result><strTitle>" + title + "</strTitle><strArtist>A</strArtist><strAlbum>B</strAlbum>"
           "<strRegisterName>R</strRegisterName><strLyric>" + lyric + "</strLyric></GetLyric5Result>";
}

inline std::string Soap(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope><soap:Body><Response>" + items +
           "</Response></soap:Body></soap:Envelope>";
}

// Reads one request, answers it and hangs up.
inline HttpTestPeer::Script Answer(const std::string& status, const std::string& body) {
    return {HttpTestPeer::Read(), HttpTestPeer::Reply(HttpReply(status, body)), HttpTestPeer::Hangup()};
}

} // namespace qvtest
