// The save generator: writes synthetic saves from a short description.
#pragma once
