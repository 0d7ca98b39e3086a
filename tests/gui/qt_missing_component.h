#pragma once

#include <QString>
#include <QtTest>

#include "harness/missing_component.h"

// SKRIBEL_MISSING_COMPONENT for Qt Test functions: a skip on a developer's machine, a failure
// under CI=true. Put it in braces under an `if`.
#define SKRIBEL_QT_MISSING_COMPONENT(why)                                        \
  if (::skribel::testing::runningInCI()) {                                       \
    QFAIL(qPrintable(QStringLiteral("missing under CI=true: ") + QString(why))); \
  } else                                                                         \
    QSKIP(qPrintable(QString(why)))
