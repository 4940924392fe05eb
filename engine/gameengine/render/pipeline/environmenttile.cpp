// The environment-tile search the lighting area installs.
#include "gameengine/render/pipeline/environmenttile.h"

namespace {

EnvironmentTile::Finder gFinder = nullptr;

}  // namespace

void EnvironmentTile::SetFinder(Finder finder) { gFinder = finder; }

EnvironmentTile* FindEnvironmentTileAbove(Node* node) { return node && gFinder ? gFinder(node) : nullptr; }
