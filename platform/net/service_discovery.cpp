#include "platform/net/service_discovery.h"

namespace glimra::net {

std::string_view toString(AdvertiserState state) {
  switch (state) {
    case AdvertiserState::idle: return "idle";
    case AdvertiserState::registering: return "registering";
    case AdvertiserState::advertising: return "advertising";
    case AdvertiserState::nameCollision: return "nameCollision";
    case AdvertiserState::failed: return "failed";
  }
  return "unknown";
}

std::string_view toString(BrowseEventKind kind) {
  switch (kind) {
    case BrowseEventKind::added: return "added";
    case BrowseEventKind::removed: return "removed";
    case BrowseEventKind::failed: return "failed";
  }
  return "unknown";
}

}  // namespace glimra::net
