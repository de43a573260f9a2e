// The group and room page: the sender's face and the mention bar.
'use strict';

function imageCellclick(userId) { tolva.link('cellclickimage', { id: userId }); }

function dropNotice() {
    var bar = document.getElementById('botCenter');
    if (bar)
        bar.parentNode.removeChild(bar);
    var pos = document.getElementById('pos');
    if (pos)
        pos.removeAttribute('id');
}
function click_scroll() {
    var pos = document.getElementById('pos');
    if (pos)
        pos.scrollIntoView();
    dropNotice();
}
function closeNotice() {
    var bar = document.getElementById('botCenter');
    if (bar)
        bar.removeAttribute('onclick');
    dropNotice();
}
