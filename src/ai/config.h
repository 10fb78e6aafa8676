#pragma once
// The configuration of one AI call is the application state's record (it
// builds it from the settings and the secret store); the AI module reads it
// under its own names.
#include "app/ai_config.h"

namespace ai {

using app::AiConfig;
using app::kSignatureMarker;
using app::parse_provider;
using app::Provider;
using app::provider_name;

}  // namespace ai
