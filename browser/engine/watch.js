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
    if (still >= quiet || held >= config.mostMs) {
        // Time gone by is no proof of quiet on a busy machine: a stall after the last change lets
        // the page's own timers, due since, wait behind this one. One more turn of timers runs
        // them first, and a change in it starts the quiet again.
        if (still >= quiet && st.confirmedAt !== st.changed) {
            st.confirmedAt = st.changed;
            st.due = now;
            st.timer = setTimeout(look, 0);
            return;
        }
        st.said = true;
        var taken = st.snapshot();
        console.debug(
            config.mark +
            (still < quiet ? 'unsettled' :
                 short     ? 'quiet' :
                             'settled') +
            '\x01' + taken.url + '\x01' + (taken.empty ? '1' : '0') + '\x01' + taken.html);
        return;
    }
    var wait = Math.max(1, Math.min(quiet - still, config.mostMs - held));
    st.due = now + wait;
    st.timer = setTimeout(look, wait);
}
function arm() {
    if (!st.timer && !st.said && st.parsed) {
        st.due = performance.now() + 1;
        st.timer = setTimeout(look, 1);
    }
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
    if (st.timer && st.due > st.changed + config.quietMs) {
        clearTimeout(st.timer);
        st.timer = 0;
    }
    arm();
}
new MutationObserver(changed).observe(
    document, {childList: true, subtree: true, characterData: true});
// Ours is the first load listener: it looks again only after two turns of timers, so the page's
// own listeners, and the zero timers they set, have written what they write first.
window.addEventListener('load', function() {
    setTimeout(function() {
        setTimeout(function() {
            st.loaded = true;
            if (st.timer) clearTimeout(st.timer);
            st.timer = 0;
            arm();
        }, 0);
    }, 0);
});
function parsed() {
    if (st.parsed) return;
    st.parsed = true;
    st.parsedAt = st.changed = performance.now();
    arm();
}
if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', parsed);
else
    parsed();
})
