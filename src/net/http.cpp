/*
 * Runs each request on a throwaway HttpSession; the file form fills only the path and progress
 * sink of a FileDownload, leaving every other option at its default.
 */
#include "net/http.h"

#include "net/http_session.h"

namespace varnholt {

HttpResult HttpGetToMemory(const std::wstring& url, std::string& body) {
    HttpSession session;
    return session.GetToMemory(url, body);
}

HttpResult HttpGetToFile(const std::wstring& url, const std::wstring& targetPath, DownloadProgressSink& sink) {
    HttpSession session;
    FileDownload download;
    download.path = targetPath;
    download.progress = &sink;
    return session.GetToFile(url, download);
}

}  // namespace varnholt
