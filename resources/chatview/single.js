// The one-to-one page: the "stop reminding" link under an automatic reply.
'use strict';

function cellclick(msgId) { tolva.link('nohintautowriteback', { msg: msgId }); }
