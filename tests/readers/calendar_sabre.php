<?php
// Reads vCalendar files with sabre/vobject (Debian's php-sabre-vobject) and
// prints, as one JSON array, what it took of each file's first VEVENT or
// VTODO, in the form calendar_readback.py compares:
//     php calendar_sabre.php FILE...
// A file the reader refuses gives {"file": "refused", "error": ...}.
require_once '/usr/share/php/Sabre/VObject/includes.php';

use Sabre\VObject;

function utc_text(\DateTime $t) {
    $u = clone $t;
    $u->setTimezone(new \DateTimeZone('UTC'));
    return $u->format('Ymd\THis\Z');
}

function read_file($text) {
    $calendar = VObject\Reader::read($text);
    $item = isset($calendar->VEVENT) ? $calendar->VEVENT : $calendar->VTODO;
    $got = array();
    foreach ($item->children() as $p) {
        if (!($p instanceof VObject\Property))
            continue;
        $name = strtoupper($p->name);
        $value = (string)$p->value;
        if (in_array($name, array('DTSTART', 'DTEND', 'DUE', 'COMPLETED', 'DTSTAMP'))) {
            $dt = $p->getDateTime();
            // A time without a zone of its own takes PHP's default zone.
            $floating = !preg_match('/Z$/', $value) && !isset($p['TZID']);
            $got[$name] = $floating ? $dt->format('Ymd\THis') : utc_text($dt);
        } elseif ($name === 'CATEGORIES') {
            $got[$name] = explode(',', $value);
        } elseif ($name === 'PRIORITY') {
            $got[$name] = (int)$value;
        } elseif ($name === 'ATTENDEE') {
            $got[$name][] = array(isset($p['CN']) ? (string)$p['CN'] : null, $value);
        } else {
            $got[$name] = $value;
        }
    }
    if (isset($item->VALARM)) {
        $trigger = $item->VALARM->TRIGGER;
        $got['TRIGGER'] = $trigger ? (string)$trigger->value : null;
    }
    return $got;
}

date_default_timezone_set('UTC');
$results = array();
foreach (array_slice($argv, 1) as $file) {
    try {
        $results[] = read_file(file_get_contents($file));
    } catch (\Exception $e) {
        $results[] = array('file' => 'refused', 'error' => $e->getMessage());
    }
}
echo json_encode($results, JSON_UNESCAPED_UNICODE), "\n";
