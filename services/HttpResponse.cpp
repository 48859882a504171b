/*
 * Pairs a request with its answer, which may be null, so scripts can read the outcome of a failed
 * request as well.
 */
#include "services/HttpResponse.h"

#include <stdexcept>

#include "services/HttpRequest.h"

namespace kez {

std::shared_ptr<HttpResponse> HttpResponse::Response(std::shared_ptr<engine::HttpRequest> request,
                                                     std::shared_ptr<engine::HttpResponse> response) {
    return std::shared_ptr<HttpResponse>(new HttpResponse(std::move(request), std::move(response)));
}

std::shared_ptr<HttpResponse> HttpResponse::Response(const std::shared_ptr<HttpRequest>& request,
                                                     const std::shared_ptr<HttpResponse>& response) {
    if (!request) throw std::invalid_argument("HttpResponse.Response: no request");
    // Both handles are shared, not copied, so the new object reads the same underlying answer.
    return Response(request->ClientRequestHandle(), response ? response->_response : nullptr);
}

std::optional<std::vector<std::uint8_t>> HttpResponse::Data() const {
    // None means no answer arrived, which differs from an answer whose body is empty.
    if (!_response) return std::nullopt;
    return _response->Data();
}

}  // namespace kez
