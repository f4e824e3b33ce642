#pragma once

#include <QByteArray>

namespace platform {

// What the clipboard's UTF-8 text types offer for a text held as bytes. Valid UTF-8 is given
// unchanged. Other bytes most likely come from a Windows peer in its code page: they are
// decoded from CP932 where they decode as such without error, else from Windows-1252, which
// decodes any byte.
QByteArray utf8ForPasting(const QByteArray& bytes);

} // namespace platform
