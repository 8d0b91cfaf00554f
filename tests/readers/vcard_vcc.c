/* Reads vCard files with libical's Versit parser (libicalvcal) and prints
 * what it took: one JSON array per file, one object per card, each property
 * as {"name", "params", "value"} with the parts of a structured value as
 * named properties ("F", "G", "STREET", ...) among its params' objects:
 *     vcard_vcc FILE...
 * The parser hands back the file's bytes; each byte is written as one
 * character (U+0000 to U+00FF), so the reader of the output decodes them. */
#include <stdio.h>
#include <string.h>

#include <libical/vcc.h>
#include <libical/vobject.h>

static void PutString(const char *s) {
    putchar('"');
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
        if (*p == '"' || *p == '\\')
            printf("\\%c", *p);
        else if (*p < 0x20 || *p >= 0x7F)
            printf("\\u%04x", *p);
        else
            putchar(*p);
    }
    putchar('"');
}

static void PutValue(VObject *o) {
    switch (vObjectValueType(o)) {
    case VCVT_STRINGZ:
        PutString(vObjectStringZValue(o));
        break;
    case VCVT_USTRINGZ: {
        char *s = fakeCString(vObjectUStringZValue(o));
        PutString(s ? s : "");
        deleteStr(s);
        break;
    }
    default:
        printf("null");
    }
}

static void PutProperty(VObject *o) {
    VObjectIterator i;
    int first = 1;
    printf("{\"name\":");
    PutString(vObjectName(o));
    printf(",\"value\":");
    PutValue(o);
    printf(",\"params\":[");
    initPropIterator(&i, o);
    while (moreIteration(&i)) {
        if (!first)
            putchar(',');
        first = 0;
        PutProperty(nextVObject(&i));
    }
    printf("]}");
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: vcard_vcc FILE...\n");
        return 2;
    }
    for (int n = 1; n < argc; ++n) {
        VObject *list = Parse_MIME_FromFileName(argv[n]);
        int firstCard = 1;
        putchar('[');
        for (VObject *card = list; card; card = nextVObjectInList(card)) {
            VObjectIterator i;
            int first = 1;
            if (!firstCard)
                putchar(',');
            firstCard = 0;
            putchar('[');
            initPropIterator(&i, card);
            while (moreIteration(&i)) {
                if (!first)
                    putchar(',');
                first = 0;
                PutProperty(nextVObject(&i));
            }
            putchar(']');
        }
        printf("]\n");
        cleanVObjects(list);
    }
    cleanStrTbl();
    return 0;
}
