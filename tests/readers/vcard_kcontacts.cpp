// Reads vCard files with KDE's KContacts and prints what it took, one JSON
// object per card, keyed by the vCard property each value came from:
//     vcard_kcontacts FILE...
// The keys are the ones contact_vcard_readers.py compares.
#include <KContacts/Addressee>
#include <KContacts/VCardConverter>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace KContacts;

namespace {

// Each key holds a list, even for one value. A missing key reads as an empty array, and the list
// is put back because value() returns a copy. Two work numbers thus stand in order under one
// "TEL;WORK" key.
void Add(QJsonObject& card, const QString& key, const QJsonValue& value) {
    QJsonArray list = card.value(key).toArray();
    list.append(value);
    card.insert(key, list);
}

// JSON cannot carry raw bytes, so each becomes two lowercase hex digits.
QString Hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

QJsonObject Dump(const Addressee& a) {
    QJsonObject card;
    // Either name is enough for all five parts to be written, in the order of the N property.
    // Empty parts stay as empty strings so that the others keep their places; a card with only a
    // prefix gets no N.
    if (!a.familyName().isEmpty() || !a.givenName().isEmpty())
        Add(card, "N",
            QJsonArray{a.familyName(), a.givenName(), a.additionalName(), a.prefix(), a.suffix()});
    if (!a.formattedName().isEmpty())
        Add(card, "FN", a.formattedName());
    if (!a.nickName().isEmpty())
        Add(card, "NICKNAME", a.nickName());
    // KContacts keeps one organization and its first unit.
    if (!a.organization().isEmpty())
        Add(card, "ORG", QJsonArray{a.organization()});
    // The unit goes in as a second ORG entry with an empty first part, so it keeps its place even
    // when the card names no organization.
    if (!a.department().isEmpty())
        Add(card, "ORG", QJsonArray{QString(), a.department()});
    if (!a.title().isEmpty())
        Add(card, "TITLE", a.title());
    if (!a.note().isEmpty())
        Add(card, "NOTE", a.note());
    // The order of this table fixes the order of the types in the key, whatever order the card had
    // them in.
    const struct {
        PhoneNumber::TypeFlag flag;
        const char* name;
    } phoneTypes[] = {{PhoneNumber::Pref, "PREF"}, {PhoneNumber::Work, "WORK"},
                      {PhoneNumber::Home, "HOME"}, {PhoneNumber::Cell, "CELL"},
                      {PhoneNumber::Car, "CAR"},   {PhoneNumber::Pager, "PAGER"},
                      {PhoneNumber::Fax, "FAX"},   {PhoneNumber::Voice, "VOICE"}};
    // The type is a set of flags, and each one set adds its name: a preferred home cell number is
    // keyed "TEL;PREF;HOME;CELL". Flags missing from the table leave no trace in the key.
    for (const PhoneNumber& p : a.phoneNumbers()) {
        QString key = "TEL";
        for (auto& t : phoneTypes)
            if (p.type() & t.flag)
                key += QString(";") + t.name;
        Add(card, key, p.number());
    }
    // As with the numbers, the suffixes have one fixed order: PREF, HOME, WORK.
    for (const Email& e : a.emailList()) {
        QString key = "EMAIL";
        if (e.isPreferred())
            key += ";PREF";
        if (e.type() & Email::Home)
            key += ";HOME";
        if (e.type() & Email::Work)
            key += ";WORK";
        Add(card, key, e.mail());
    }
    for (const Address& d : a.addresses()) {
        // One kind only, the first that matches: an address marked both work and home is keyed
        // ";WORK".
        QString kind = d.type() & Address::Work     ? ";WORK"
                       : d.type() & Address::Home   ? ";HOME"
                       : d.type() & Address::Postal ? ";POSTAL"
                                                    : "";
        Add(card, "ADR" + kind,
            QJsonArray{d.postOfficeBox(), d.extended(), d.street(), d.locality(), d.region(),
                       d.postalCode(), d.country()});
        // The label takes the same suffix as its address, so the two can be matched by key.
        if (!d.label().isEmpty())
            Add(card, "LABEL" + kind, d.label());
    }
    if (!a.url().url().isEmpty())
        Add(card, "URL", a.url().url().toString());
    // Only the date is printed; a time of day in the birthday is dropped.
    if (a.birthday().isValid())
        Add(card, "BDAY", a.birthday().date().toString("yyyyMMdd"));
    if (a.anniversary().isValid())
        Add(card, "ANNIVERSARY", a.anniversary().toString("yyyyMMdd"));
    if (!a.spousesName().isEmpty())
        Add(card, "SPOUSE", a.spousesName());
    if (!a.categories().isEmpty())
        Add(card, "CATEGORIES", a.categories().join(","));
    if (a.revision().isValid())
        Add(card, "REV", a.revision().toUTC().toString("yyyyMMddTHHmmssZ"));
    // The X- properties it keeps, as "APP-NAME:value" for X-APP-NAME; its
    // own (KADDRESSBOOK-) are the fields above.
    for (const QString& custom : a.customs()) {
        // The split is at the first colon, so a value may contain more of them: "FOO-BAR:a:b"
        // gives the key "X-FOO-BAR" and the value "a:b".
        int colon = custom.indexOf(':');
        if (!custom.startsWith("KADDRESSBOOK-"))
            Add(card, "X-" + custom.left(colon), custom.mid(colon + 1));
    }
    if (!a.sound().data().isEmpty())
        Add(card, "SOUND", Hex(a.sound().data()));
    // Only embedded data is dumped; a photo given as a link has no bytes and gives no entry.
    if (!a.photo().rawData().isEmpty())
        Add(card, "PHOTO", Hex(a.photo().rawData()));
    return card;
}

} // namespace

// Each file gets its own line, printed as soon as it is parsed, so the lines of earlier files are
// already out when an unreadable one ends the run with status 1. Status 2 is for a call without
// files.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vcard_kcontacts FILE...\n");
        return 2;
    }
    VCardConverter converter;
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "vcard_kcontacts: cannot read %s\n", argv[i]);
            return 1;
        }
        // A file in which no card is found still prints its line, as an empty array, so lines and
        // arguments stay in step.
        QJsonArray cards;
        for (const Addressee& a : converter.parseVCards(file.readAll()))
            cards.append(Dump(a));
        std::printf("%s\n", QJsonDocument(cards).toJson(QJsonDocument::Compact).constData());
    }
    return 0;
}
