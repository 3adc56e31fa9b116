#include "content/asset_bundles_manager.hpp"

#include <scene/template.hpp>

namespace Vantorel {
VANTOREL_COMPONENT(AssetBundlesManager);
} // namespace Vantorel
