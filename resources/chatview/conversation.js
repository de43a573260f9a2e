// The one-to-one and group pages: resending, the older-messages wheel rule.
'use strict';

function resendMsg(msgId) { tolva.link('resendmsg', { msg: msgId }); }

// Three upward wheel turns at the top of the page within about 200 ms click the first link
// of "addmorerecord" (the window's link that loads older messages); one or two do nothing.
var wheel = { count: 0, timer: null };
function clickMoreRecords() {
    var more = document.getElementById('addmorerecord');
    var a = more && more.getElementsByTagName('a')[0];
    if (a)
        a.click();
}
function onWheelAtTop(ev) {
    var root = document.scrollingElement || document.documentElement;
    if (ev.deltaY >= 0 || root.scrollTop > 0)
        return;
    wheel.count += 1;
    if (wheel.count !== 1)
        return;
    wheel.timer = setTimeout(function () {
        if (wheel.count === 1) {
            wheel.count = 0;
        } else if (wheel.count === 2) {
            wheel.timer = setTimeout(function () {
                var reached = wheel.count >= 3;
                wheel.count = 0;
                if (reached)
                    clickMoreRecords();
            }, 100);
        } else {
            wheel.count = 0;
            clickMoreRecords();
        }
    }, 100);
}
document.addEventListener('wheel', onWheelAtTop, { passive: true });
