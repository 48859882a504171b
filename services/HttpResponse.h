#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

namespace kez {

class HttpRequest;

// A finished script request as the scripts read it: every field has a safe
// value also when no response arrived.
class HttpResponse {
public:
    static std::shared_ptr<HttpResponse> Response(std::shared_ptr<engine::HttpRequest> request,
                                                  std::shared_ptr<engine::HttpResponse> response);
    // A response over a script request and another response's answer (none
    // for a request without one). Raises std::invalid_argument without a
    // request.
    static std::shared_ptr<HttpResponse> Response(const std::shared_ptr<HttpRequest>& request,
                                                  const std::shared_ptr<HttpResponse>& response);

    // The HTTP status, or -1 without a response.
    int StatusCode() const { return _response ? _response->StatusCode() : -1; }
    // 200 to 299 and 304.
    bool IsSuccess() const { return _response && _response->IsSuccess(); }
    // The body, or none without a response.
    std::optional<std::vector<std::uint8_t>> Data() const;
    // The body as UTF-8 text, or "" without a response.
    std::string DataAsText() const { return _response ? _response->DataAsText() : std::string(); }
    // The status line's reason text; without a response, why the transport
    // gave none (a refused connection, a time-out, an abort).
    std::string Message() const { return _response ? _response->Message() : _request->ErrorText(); }
    // The request's state number.
    int ReqState() const { return static_cast<int>(_request->State()); }

private:
    HttpResponse(std::shared_ptr<engine::HttpRequest> request, std::shared_ptr<engine::HttpResponse> response)
        : _request(std::move(request)), _response(std::move(response)) {}

    std::shared_ptr<engine::HttpRequest> _request;
    std::shared_ptr<engine::HttpResponse> _response;
};

}  // namespace kez
