// Reads vCalendar files with ical.js or node-ical (from the npm packages in
// tests/readers/node) and prints, as one JSON array, what each took of each
// file's first VEVENT or VTODO, in the form calendar_readback.py compares:
//     node calendar_js.mjs ical.js|node-ical FILE...
// A file the reader refuses gives {"file": "refused", "error": ...}.
import fs from 'fs';
import { createRequire } from 'module';
import path from 'path';
import { fileURLToPath } from 'url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, 'node', 'package.json'));

const pad = (n, w = 2) => String(n).padStart(w, '0');
// An absolute moment as YYYYMMDDTHHMMSSZ.
function utc(date) {
  return `${date.getUTCFullYear()}${pad(date.getUTCMonth() + 1)}${pad(date.getUTCDate())}T` +
         `${pad(date.getUTCHours())}${pad(date.getUTCMinutes())}${pad(date.getUTCSeconds())}Z`;
}
function duration(seconds) {
  return `${seconds < 0 ? '-' : ''}PT${Math.abs(seconds) / 60}M`;
}

async function readIcalJs(text) {
  const ICAL = (await import(require.resolve('ical.js'))).default;
  const calendar = new ICAL.Component(ICAL.parse(text));
  // The zones the file defines, so that its TZIDs are resolved as a reader
  // of the whole file does.
  for (const zone of calendar.getAllSubcomponents('vtimezone'))
    ICAL.TimezoneService.register(new ICAL.Timezone(zone));
  const item = calendar.getFirstSubcomponent('vevent') || calendar.getFirstSubcomponent('vtodo');
  const got = {};
  const time = (t) => (t.zone && t.zone.tzid === 'floating'
    ? t.toString().replace(/[-:]/g, '') : utc(t.toJSDate()));
  for (const p of item.getAllProperties()) {
    const name = p.name.toUpperCase();
    const value = p.getFirstValue();
    if (['DTSTART', 'DTEND', 'DUE', 'COMPLETED', 'DTSTAMP'].includes(name)) got[name] = time(value);
    else if (name === 'CATEGORIES') got[name] = p.getValues();
    else if (name === 'RRULE') got[name] = value.toString();
    else if (name === 'ATTENDEE') (got[name] = got[name] || []).push([p.getParameter('cn'), value]);
    else if (name === 'PRIORITY') got[name] = value;
    else if (typeof value === 'string') got[name] = value;
  }
  const alarm = item.getFirstSubcomponent('valarm');
  if (alarm) {
    const trigger = alarm.getFirstPropertyValue('trigger');
    got.TRIGGER = trigger instanceof ICAL.Duration ? duration(trigger.toSeconds())
                : trigger ? time(trigger) : null;
  }
  return got;
}

function readNodeIcal(text) {
  const ical = require('node-ical');
  const data = ical.sync.parseICS(text);
  const item = Object.values(data).find((c) => c.type === 'VEVENT' || c.type === 'VTODO');
  const got = {};
  // A value with parameters comes as {params, val}.
  const plain = (v) => (v && typeof v === 'object' && 'val' in v ? v.val : v);
  // A time with no zone at all is floating: its local (here UTC) fields.
  const floating = (d) => utc(d).slice(0, -1);
  const time = (v) => (v instanceof Date ? (v.tz ? utc(v) : floating(v)) : String(plain(v)));
  const names = {summary: 'SUMMARY', location: 'LOCATION', description: 'DESCRIPTION',
                 class: 'CLASS', status: 'STATUS', uid: 'UID'};
  for (const [key, name] of Object.entries(names))
    if (key in item) got[name] = plain(item[key]);
  if ('categories' in item) got.CATEGORIES = item.categories;
  if ('priority' in item) got.PRIORITY = Number(item.priority);
  const times = {start: 'DTSTART', due: 'DUE', completed: 'COMPLETED', dtstamp: 'DTSTAMP'};
  if (item.type === 'VEVENT') times.end = 'DTEND';
  for (const [key, name] of Object.entries(times))
    if (key in item) got[name] = time(item[key]);
  if (item.rrule) got.RRULE = item.rrule.toString().split('\n').find((l) => l.startsWith('RRULE:')).slice(6);
  if (item.attendee) {
    const list = Array.isArray(item.attendee) ? item.attendee : [item.attendee];
    got.ATTENDEE = list.map((a) => [a.params && a.params.CN, plain(a)]);
  }
  if (item.alarms && item.alarms.length) got.TRIGGER = String(plain(item.alarms[0].trigger));
  return got;
}

const [reader, ...files] = process.argv.slice(2);
const results = [];
for (const file of files) {
  const text = fs.readFileSync(file, 'utf8');
  try {
    results.push(reader === 'ical.js' ? await readIcalJs(text) : readNodeIcal(text));
  } catch (e) {
    results.push({file: 'refused', error: String(e.message || e)});
  }
}
console.log(JSON.stringify(results));
