// The one policy for a missing npm package: the test fails and names the install step, as the
// CTest check cmake/check_npm_packages.cmake does before any test that reads a package.
#pragma once

namespace pendra::test {

inline constexpr const char* npm_install_step =
    "run scripts/install-deps to install the npm packages";

} // namespace pendra::test
