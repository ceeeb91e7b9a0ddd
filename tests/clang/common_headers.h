// The library headers most test sources read, precompiled once for each set of flags by the clang
// parse of the test sources. Every one is guarded, so a source that includes it again reads nothing
// more; a library a test target does not build with is left out.
#include <bits/stdc++.h>

#if __has_include(<gtest/gtest.h>)
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
#if __has_include(<QtWidgets>)
#include <QtWidgets>
#elif __has_include(<QtGui>)
#include <QtGui>
#elif __has_include(<QtCore>)
#include <QtCore>
#endif
#if __has_include(<QtTest>)
#include <QtTest>
#endif
#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#endif
