# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end scripts of the action pane: write_invoice PATH
# writes the text of an electronic invoice that the recogniser reads by its
# rules alone (no model), issued by 上海云帆贸易有限公司 on 2024-05-17.
write_invoice() {
  printf '%s\n' "电子发票（增值税专用发票）" "发票号码：24312000000012345678" "开票日期：2024年05月17日" \
    "购买方 名称：北京市星河科技有限公司" "纳税人识别号：91110000MA01ABCD1X" \
    "销售方 名称：上海云帆贸易有限公司" "纳税人识别号：91310000MA1FL0XY2Z" \
    "*信息技术服务*软件开发费 1 1132.74 13% 147.26" "价税合计（大写）壹仟贰佰捌拾元整 （小写）¥1,280.00" \
    >"$1"
}
