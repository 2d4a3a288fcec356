/*
 * Tests the bare file name against one anchored pattern, built once: ld-2.31.so matches,
 * libld-2.31.so does not.
 */
#include "dynamicloader.h"

#include <QFileInfo>
#include <QRegularExpression>

bool isDynamicLoader(const QString &path)
{
    static const QRegularExpression names(QStringLiteral(
        "^(ld-linux[-\\w.]*\\.so(\\.\\d+)+|ld-musl-[-\\w]+\\.so(\\.\\d+)+|ld-\\d+(\\.\\d+)+\\.so"
        "|ld\\.so(\\.\\d+)*)$"));
    return names.match(QFileInfo(path).fileName()).hasMatch();
}
