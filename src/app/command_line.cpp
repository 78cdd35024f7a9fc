/*
 * Turns the argument list into one CommandLine value and supplies the help and version texts.
 * CommandLine::parse() expects the list without the program's name, as arguments_of() builds it,
 * and sets aside the options Qt takes for itself. What remains goes to parse_own(), where the
 * first argument picks the mode and the rest are checked against that mode. A fault is returned as
 * a value, mode Invalid with a message; nothing here prints or ends the program.
 */
#include "app/command_line.h"

#include "acquisition/service_catalog.h"
#include "core/program_version.h"

namespace {

const QString kHelp = QStringLiteral("--help");
const QString kHistory = QStringLiteral("--history");
const QString kOnce = QStringLiteral("--once");
const QString kVersion = QStringLiteral("--version");

// Callers return this at once, so the first fault met is the one reported, and options read before
// it are dropped with the half-filled command.
CommandLine invalid(const QString& error) {
    CommandLine command;
    command.mode = CommandLine::Mode::Invalid;
    command.error = error;
    return command;
}

CommandLine of_mode(CommandLine::Mode mode, const QString& service = QString(), bool update = false) {
    CommandLine command;
    command.mode = mode;
    command.service = service;
    command.update = update;
    return command;
}

CommandLine unknown_argument(const QString& argument) { return invalid(QStringLiteral("不明な引数です: ") + argument); }

// Qt takes each of its options with one dash or two.
QString with_one_dash(const QString& argument) {
    // The size test leaves a bare "--" as it is. "--style" becomes "-style"; "--once" becomes
    // "-once", which matches no Qt option and so stays with the program's own arguments.
    if (argument.startsWith(QStringLiteral("--")) && argument.size() > 2) return argument.mid(1);
    return argument;
}

// The options QGuiApplication and QApplication take for themselves, as they document them.
bool takes_a_value(const QString& option) {
    // These are whole names, each followed by its value as a separate argument. A joined form such
    // as "-style=fusion" is not found here and is left to stands_alone().
    static const QStringList options{
        QStringLiteral("-platform"),      QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"),
        QStringLiteral("-plugin"),        QStringLiteral("-qwindowgeometry"),    QStringLiteral("-qwindowicon"),
        QStringLiteral("-qwindowtitle"),  QStringLiteral("-session"),            QStringLiteral("-display"),
        QStringLiteral("-geometry"),      QStringLiteral("-style"),              QStringLiteral("-stylesheet"),
    };
    return options.contains(option);
}

bool stands_alone(const QString& option) {
    if (option == QStringLiteral("-reverse") || option == QStringLiteral("-widgetcount")) return true;
    // The closing "=" belongs to each prefix: without it "-style" would also match "-stylesheet"
    // or any longer word beginning the same way.
    static const QStringList joined{QStringLiteral("-plugin="), QStringLiteral("-session="), QStringLiteral("-style="),
                                    QStringLiteral("-stylesheet="), QStringLiteral("-qmljsdebugger=")};
    for (const QString& prefix : joined)
        if (option.startsWith(prefix)) return true;
    return false;
}

CommandLine parse_history(const QStringList& arguments) {
    CommandLine command = of_mode(CommandLine::Mode::History);
    // Index 0 holds --history itself. The options may come in either order.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The second half of this condition, and of the one for --since, lets a repeated option
        // fall through to the last branch, where it is refused as an unknown argument.
        if (argument == QStringLiteral("--csv") && !command.csv) {
            command.csv = true;
        } else if (argument == QStringLiteral("--since") && !command.since.isValid()) {
            if (i + 1 == arguments.size()) return invalid(argument + QStringLiteral(" に続く日時がありません"));
            // The increment consumes the value, so the loop goes on behind it: in "--history
            // --since 2024-05-01 --csv", i moves from 1 to 2 here and the next round reads --csv
            // at 3. An unreadable value returns at once, which is why a valid since can serve as
            // the mark that --since was given.
            command.since = CommandLine::parse_since(arguments[++i]);
            if (!command.since.isValid()) return invalid(QStringLiteral("日時が読めません: ") + arguments[i]);
        } else {
            return unknown_argument(argument);
        }
    }
    return command;
}

// The arguments that are the program's own, with nothing of the window's among them.
CommandLine parse_own(const QStringList& arguments) {
    // With no arguments of its own the program gets the default value, whose mode is Window.
    if (arguments.isEmpty()) return CommandLine{};
    const QString& first = arguments.first();
    if (first == kHistory) return parse_history(arguments);
    if (first == kHelp || first == kVersion) {
        if (arguments.size() > 1) return unknown_argument(arguments[1]);
        return of_mode(first == kHelp ? CommandLine::Mode::Help : CommandLine::Mode::Version);
    }
    if (first != kOnce) return unknown_argument(first);
    QStringList rest = arguments.mid(1);
    // The IPv6 form is settled before the others because it takes neither a service nor --update:
    // anything behind it is refused.
    if (!rest.isEmpty() && (rest.first() == QStringLiteral("-6") || rest.first() == QStringLiteral("--ipv6"))) {
        if (rest.size() > 1) return unknown_argument(rest[1]);
        CommandLine command = of_mode(CommandLine::Mode::Once);
        command.ipv6 = true;
        return command;
    }
    // --update counts only directly behind --once. A -4 is dropped only when --update is absent;
    // behind --update it would be taken for a service name and looked up as one.
    const bool update = !rest.isEmpty() && rest.first() == QStringLiteral("--update");
    if (update) rest.removeFirst();
    if (!update && !rest.isEmpty() && rest.first() == QStringLiteral("-4")) rest.removeFirst();
    if (rest.isEmpty()) return of_mode(CommandLine::Mode::Once, QString(), update);
    if (rest.size() > 1) return unknown_argument(rest[1]);
    const QString& service = rest.first();
    // The profile itself is not kept. The lookup only tests the name, so a mistyped service ends
    // as Invalid before any query is begun.
    if (!service_catalog::profile_for(service, {})) return invalid(QStringLiteral("不明な接続先です: ") + service);
    return of_mode(CommandLine::Mode::Once, service, update);
}

}  // namespace

CommandLine CommandLine::parse(const QStringList& arguments) {
    QStringList own;
    bool window_options = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The one-dash form is used for matching only. The argument is kept as typed, so messages
        // quote what the user wrote and "-once" does not pass for "--once".
        const QString option = with_one_dash(arguments[i]);
        if (takes_a_value(option)) {
            if (i + 1 == arguments.size()) return invalid(arguments[i] + QStringLiteral(" に続く値がありません"));
            // The value is skipped unread, even when it looks like an option: "-style --once"
            // makes --once the style's value and leaves the mode at Window.
            ++i;
            window_options = true;
        } else if (stands_alone(option)) {
            window_options = true;
        } else {
            own.append(arguments[i]);
        }
    }
    const CommandLine command = parse_own(own);
    // Invalid is let through so that the more exact message from parse_own() survives. "-style
    // fusion --once" is well formed in both parts and is refused only here.
    if (window_options && command.mode != Mode::Window && command.mode != Mode::Invalid)
        return invalid(QStringLiteral("--once、--history、--help と --version は単独で指定してください。"));
    return command;
}

QDateTime CommandLine::parse_since(const QString& text) {
    // Ten characters can only be a bare date. The two dash tests hold it to YYYY-MM-DD, so
    // 2024/05/01 is refused whatever Qt makes of it. startOfDay() gives the first moment of that
    // day, which is not 00:00 where a clock change skips midnight.
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        return date.isValid() && text.at(4) == u'-' && text.at(7) == u'-' ? date.startOfDay() : QDateTime();
    }
    // 16 is the length of 2024-05-01T12:30, the shortest form accepted. The length is tested
    // first, which keeps at(10) within the text.
    if (text.size() < 16 || text.size() > 40 || text.at(10) != u'T') return {};
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QStringList CommandLine::arguments_of(int argc, char** argv) {
    QStringList arguments;
    // Starts at 1 to leave out the program's name; the bytes are decoded by the locale's encoding.
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

QString CommandLine::usage() {
    // The service names are joined in from the catalog at each call, but the options and exit
    // codes are plain text: a change to what parse_own() accepts needs a matching change here.
    return QStringLiteral(
               "使い方: adrio [--once [-4] [接続先] | --once -6 | --once --update [接続先] | --history [--since 日時] [--csv] | --help | --version]\n"
               "\n"
               "  (引数なし)        ウィンドウを開いて、IPアドレスを取得します。\n"
               "  --once [接続先]   IPアドレスを一度だけ取得して標準出力に書き、終了します。\n"
               "                    接続先を省くと、保存されている接続先に問い合わせます。\n"
               "                    取得できなかったときは通信ログを標準エラー出力に書きます。\n"
               "                    設定ファイルは読むだけで、書き換えません。-4 を付けても同じです。\n"
               "  --once -6         IPv6アドレスを一度だけ取得して標準出力に書き、終了します\n"
               "  (--once --ipv6)   (adrio.conf の [ipv6] source から。なければインターフェースから)。\n"
               "                    取得できなかったときは理由を標準エラー出力に書きます。\n"
               "  --once --update [接続先]\n"
               "                    IPアドレスを一度だけ取得し、更新の必要なダイナミックDNSの\n"
               "                    設定をすべて更新して、設定ごとに結果を1行ずつ書きます。\n"
               "                    family が 6 か both の設定には IPv6アドレスも送ります。\n"
               "                    書き換えるのは ddns.state だけです。\n"
               "  --history         取得の履歴を古い順に一行ずつ、タブ区切りで標準出力に書きます。\n"
               "                    列: time family service outcome address ms changed\n"
               "    --since 日時    その日時からの履歴だけを書きます(YYYY-MM-DD か ISO 8601 の日時)。\n"
               "    --csv           見出し行つきの CSV で書きます。\n"
               "  --help            この説明を表示します。\n"
               "  --version         版を表示します。\n"
               "\n"
               "ウィンドウを開くときは、Qt のオプション(-display, -platform, -style, -session など)も使えます。\n"
               "\n"
               "接続先: ") +
           service_catalog::service_names().join(QStringLiteral(", ")) +
           QStringLiteral(
               ",\n"
               "        または https:// か http:// で始まるURL(本文がIPアドレスだけのページ)\n"
               "\n"
               "終了コード: 0 取得できた, 1 取得できなかった, 2 引数の誤り\n"
               "            (--update では 0 すべて成功か更新不要, 1 それ以外)\n"
               "            --history は 0 書き出した, 1 履歴がない\n");
}

QString CommandLine::version_text() { return QStringLiteral("adrio ") + program_version::kNumber + u'\n'; }
