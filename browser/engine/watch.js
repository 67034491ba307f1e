// Placewatch's script in every document the engine loads for a check, in a world of its own so
// the page's scripts neither see it nor change what it calls. It reads nothing: it says when the
// document is worth a snapshot, and Placewatch reads the snapshot. The document counts as
// changed when nodes or text are added, removed or rewritten; the page's timers, requests and
// trackers that leave the document alone count for nothing, so they never hold a check up.
//
// Once the HTML is parsed whole, it says so (the mark on the console, once) when:
//   - result titles stand in the document and it has not changed for config.quietMs;
//   - no title stands there and it has not changed for config.emptyQuietMs (a page without
//     results, a refusal, a challenge, or a page on its way to another);
//   - it has kept changing for config.mostMs since it was parsed (a ticker, an animation written
//     into the document): the mark then ends in ":unsettled".
// __placewatch.rearm() lets it say so once more, for a document the user is still answering.
(function(config) {
'use strict';
if (window.__placewatch) return;
var st = {stale: false, parsed: false, parsedAt: 0, changed: 0, said: false, timer: 0};
window.__placewatch = st;

function hasTitles() { return document.querySelector(config.titles) !== null; }

function look() {
    st.timer = 0;
    if (st.stale || st.said || !st.parsed) return;
    var now = performance.now();
    var quiet = hasTitles() ? config.quietMs : config.emptyQuietMs;
    var still = now - st.changed;
    var held = now - st.parsedAt;
    if (still >= quiet || held >= config.mostMs) {
        st.said = true;
        console.debug(still >= quiet ? config.mark : config.mark + ':unsettled');
        return;
    }
    st.timer = setTimeout(look, Math.max(1, Math.min(quiet - still, config.mostMs - held)));
}
function arm() {
    if (!st.timer && !st.said && st.parsed) st.timer = setTimeout(look, 1);
}

st.rearm = function() {
    st.said = false;
    arm();
};
st.snapshot = function() {
    var doctype = document.doctype;
    var body = document.body;
    return {
        html: (doctype ? '<!DOCTYPE ' + doctype.name + '>' : '') +
            (document.documentElement ? document.documentElement.outerHTML : ''),
        url: location.href,
        empty: !body || (body.firstElementChild === null && body.textContent.trim() === '')
    };
};

new MutationObserver(function() {
    st.changed = performance.now();
    arm();
}).observe(document, {childList: true, subtree: true, characterData: true});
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
