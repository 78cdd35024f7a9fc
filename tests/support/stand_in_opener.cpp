/*
 * Writes a shell script under the opener's name into a temporary folder that goes first on the
 * PATH, after which script and object communicate through two files there, the note and the
 * release gate.
 */
#include "support/stand_in_opener.h"

#include <QFile>

#include "platform/document_opener.h"

namespace {

// The note holds the number of arguments, then each argument on a line of its own.
const char* const kNote = "arguments";
const char* const kRelease = "release";

}  // namespace

StandInOpener::StandInOpener(int exit_status, Hold hold) : saved_path_(qgetenv("PATH")) {
    if (!dir_.isValid()) return;
    QByteArray script = "#!/bin/sh\n";
    if (hold == Hold::UntilReleased)
        script += QByteArray("while [ ! -e \"${0%/*}/") + kRelease + "\" ]; do sleep 0.02; done\n";
    script += QByteArray("printf '%s\\n' \"$#\" \"$@\" > \"${0%/*}/") + kNote + ".part\"\n";
    // The note is renamed into place once complete, so arguments() cannot read half of one.
    script += QByteArray("mv \"${0%/*}/") + kNote + ".part\" \"${0%/*}/" + kNote + "\"\n";
    script += "exit " + QByteArray::number(exit_status) + "\n";
    QFile file(dir_.filePath(QString::fromLatin1(DocumentOpener::kOpenerProgram)));
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size()) return;
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(dir_.path()) + ':' + saved_path_);
    valid_ = true;
}

StandInOpener::~StandInOpener() {
    release();
    qputenv("PATH", saved_path_);
}

QStringList StandInOpener::arguments() const {
    QFile note(dir_.filePath(QString::fromLatin1(kNote)));
    if (!note.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(note.readAll()).split(u'\n');
    if (lines.isEmpty()) return {};
    // The count marks where the arguments end: "1\na\n" splits into "1", "a" and an empty piece,
    // and mid(0, 1) drops the last.
    const int count = lines.takeFirst().toInt();
    return lines.mid(0, count);
}

// Does nothing when the gate exists, so the destructor may repeat a test's own call.
void StandInOpener::release() {
    QFile gate(dir_.filePath(QString::fromLatin1(kRelease)));
    if (!gate.exists() && gate.open(QIODevice::WriteOnly)) gate.close();
}
