#include "app/command_line.h"

#include "acquisition/service_catalog.h"

namespace {

CommandLine invalid(const QString& error) {
    CommandLine command;
    command.mode = CommandLine::Mode::Invalid;
    command.error = error;
    return command;
}

CommandLine once(const QString& service, bool update) {
    CommandLine command;
    command.mode = CommandLine::Mode::Once;
    command.service = service;
    command.update = update;
    return command;
}

}  // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    if (arguments.isEmpty()) return CommandLine{};
    const QString& first = arguments.first();
    if (first == QStringLiteral("--help") && arguments.size() == 1) return CommandLine{Mode::Help, {}, {}, {}};
    if (first != QStringLiteral("--once")) return invalid(QStringLiteral("不明な引数です: ") + first);
    QStringList rest = arguments.mid(1);
    const bool update = !rest.isEmpty() && rest.first() == QStringLiteral("--update");
    if (update) rest.removeFirst();
    if (rest.isEmpty()) return once(QString(), update);
    if (rest.size() > 1) return invalid(QStringLiteral("不明な引数です: ") + rest[1]);
    const QString& service = rest[0];
    if (!service_catalog::profile_for(service, {})) return invalid(QStringLiteral("不明な接続先です: ") + service);
    return once(service, update);
}

QStringList CommandLine::arguments_of(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QString CommandLine::usage() {
    return QStringLiteral(
               "使い方: adrio [--once [--update] [接続先] | --help]\n"
               "\n"
               "  (引数なし)        ウィンドウを開いて、IPアドレスを取得します。\n"
               "  --once [接続先]   IPアドレスを一度だけ取得して標準出力に書き、終了します。\n"
               "                    接続先を省くと、保存されている接続先に問い合わせます。\n"
               "                    取得できなかったときは通信ログを標準エラー出力に書きます。\n"
               "                    設定ファイルは読むだけで、書き換えません。\n"
               "  --once --update [接続先]\n"
               "                    IPアドレスを一度だけ取得し、更新の必要なダイナミックDNSの\n"
               "                    設定をすべて更新して、設定ごとに結果を1行ずつ書きます。\n"
               "                    書き換えるのは ddns.state だけです。\n"
               "  --help            この説明を表示します。\n"
               "\n"
               "接続先: ") +
           service_catalog::service_names().join(QStringLiteral(", ")) +
           QStringLiteral(
               ",\n"
               "        または https:// か http:// で始まるURL(本文がIPアドレスだけのページ)\n"
               "\n"
               "終了コード: 0 取得できた, 1 取得できなかった, 2 引数の誤り\n"
               "            (--update では 0 すべて成功か更新不要, 1 それ以外)\n");
}
