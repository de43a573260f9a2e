// The history list: the hidden "messages around" link of a row shows under the mouse.
'use strict';

function addChatLogMessagesAround(ev) {
    var around = document.getElementById('around_' + ev.id);
    if (around)
        around.style.display = 'inline';
}
function deleteChatLogMessagesAround(ev) {
    var around = document.getElementById('around_' + ev.id);
    if (around)
        around.style.display = 'none';
}
