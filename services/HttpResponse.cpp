#include "services/HttpResponse.h"

namespace kez {

std::shared_ptr<HttpResponse> HttpResponse::Response(std::shared_ptr<engine::HttpRequest> request,
                                                     std::shared_ptr<engine::HttpResponse> response) {
    return std::shared_ptr<HttpResponse>(new HttpResponse(std::move(request), std::move(response)));
}

std::optional<std::vector<std::uint8_t>> HttpResponse::Data() const {
    if (!_response) return std::nullopt;
    return _response->Data();
}

}  // namespace kez
