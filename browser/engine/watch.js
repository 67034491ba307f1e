// Placewatch's script in every document the engine loads for a check, in a world of its own so
// the page's scripts neither see it nor change what it calls. It reads nothing: it says when the
// document is worth a snapshot, and Placewatch reads the snapshot. The document counts as
// changed when nodes or text are added, removed or rewritten; the page's timers, requests and
// trackers that leave the document alone count for nothing, so they never hold a check up.
//
// Once the HTML is parsed whole, it says so (the mark on the console, once) when:
//   - the page has loaded, titles (h3, a heading role) stand in the document and it has not
//     changed for config.quietMs: the mark ends in "quiet";
//   - otherwise (no title stands there, the load has not ended, or Placewatch read no result in
//     its last snapshot and the document has not changed since) it has not changed for
//     config.emptyQuietMs (a page without results, a refusal, a challenge, a page on its way to
//     another, a tracker that never loads, a shape Placewatch does not know): "settled";
//   - it has kept changing for config.mostMs since it was parsed (a ticker, an animation written
//     into the document): "unsettled".
// __placewatch.again() lets it say so once more, from the document's next change on (a page still
// writing its results, a page the user answers) or once it has settled again.
// The mark carries the snapshot, taken in the same moment: after it, the rule that took it, then
// "\x01", the address, "\x01", "1" for a document with nothing in it or "0", "\x01", the HTML.
(function(config) {
'use strict';
if (window.__placewatch) return;
var st = {
    stale: false,
    parsed: false,
    loaded: false,
    parsedAt: 0,
    changed: 0,
    takenAt: -1,
    againFrom: -1,
    againAt: -1,
    said: false,
    confirmedAt: -1,
    timer: 0,
    due: 0
};
window.__placewatch = st;

// Our looks are timers set from timers, and the browser holds a timer nested five deep for at
// least 4 ms: each look is set from a message of our own instead, so it waits only what it asks.
var scheduled = 0;
var channel = new MessageChannel();
channel.port1.onmessage = function(event) {
    if (event.data === scheduled && st.timer === -1)
        st.timer = setTimeout(look, Math.ceil(Math.max(0, st.due - performance.now())));
};
function schedule(wait) {
    st.due = performance.now() + wait;
    st.timer = -1;  // asked for: set once the message comes
    channel.port2.postMessage(++scheduled);
}
function cancel() {
    if (st.timer > 0) clearTimeout(st.timer);
    st.timer = 0;
    ++scheduled;
}

function hasTitles() { return document.querySelector(config.titles) !== null; }

function look() {
    st.timer = 0;
    if (st.stale || st.said || !st.parsed) return;
    var now = performance.now();
    // After again(): the short rule for a change since the last snapshot, the others counted
    // from the call.
    var short = st.loaded && st.changed > st.againFrom && hasTitles();
    var quiet = short ? config.quietMs : config.emptyQuietMs;
    var still = now - (short ? st.changed : Math.max(st.changed, st.againAt));
    var held = now - Math.max(st.parsedAt, st.againAt);
    // Time gone by is no proof of quiet on a busy machine: a stall after the last change lets the
    // page's own timers, due since, wait behind this one. A turn of timers runs them first, and a
    // change in it starts the quiet again; it is asked for a millisecond before the quiet ends,
    // since the browser holds even a zero timer that long, so it waits out the quiet's end too.
    var confirmed = st.confirmedAt === st.changed;
    if (confirmed && still >= quiet) {
        say(short ? 'quiet' : 'settled');
        return;
    }
    if (!confirmed && still >= quiet - 1) {
        st.confirmedAt = st.changed;
        schedule(0);
        return;
    }
    if (held >= config.mostMs) {
        say('unsettled');
        return;
    }
    // The browser counts a timer's delay in whole milliseconds, and cuts a fraction off.
    var until = confirmed ? quiet : quiet - 1;
    schedule(Math.max(1, Math.ceil(Math.min(until - still, config.mostMs - held))));
}
function say(rule) {
    st.said = true;
    var taken = st.snapshot();
    console.debug(
        config.mark + rule + '\x01' + taken.url + '\x01' + (taken.empty ? '1' : '0') + '\x01' +
        taken.html);
}
function arm() {
    if (!st.timer && !st.said && st.parsed) schedule(1);
}

// A change since the last snapshot was taken counts, however soon it came.
st.again = function() {
    st.againFrom = st.takenAt;
    st.againAt = performance.now();
    st.said = false;
    arm();
};
st.snapshot = function() {
    st.takenAt = performance.now();
    var doctype = document.doctype;
    var body = document.body;
    return {
        html: (doctype ? '<!DOCTYPE ' + doctype.name + '>' : '') +
            (document.documentElement ? document.documentElement.outerHTML : ''),
        url: location.href,
        empty: !body || (body.firstElementChild === null && body.textContent.trim() === '')
    };
};

function changed() {
    st.changed = performance.now();
    // A change may call for the short rule where the longer one was due.
    if (st.timer && st.due > st.changed + config.quietMs) cancel();
    // No rule looks sooner than its turn to confirm the short quiet after this change.
    if (!st.timer && !st.said && st.parsed) schedule(Math.max(1, config.quietMs - 1));
}
// Ours is the first load listener, and its look confirms the quiet in a turn of timers set only
// after the load's other listeners have run: the page's own listeners, and the zero timers they
// set, have written what they write first.
window.addEventListener('load', function() {
    st.loaded = true;
    st.confirmedAt = -1;
    cancel();
    look();
});
function parsed() {
    if (st.parsed) return;
    st.parsed = true;
    st.parsedAt = st.changed = performance.now();
    // Watched from here on: the parser's own writes count as one change, at their end, and are
    // not each recorded on the way.
    new MutationObserver(changed).observe(
        document, {childList: true, subtree: true, characterData: true});
    arm();
}
if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', parsed);
else
    parsed();
})
